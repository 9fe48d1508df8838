/*
 * Tests the install engine against real files, the registry and the shell. The Engine fixture
 * stages each declared section's files in a work directory, packs them into a package file and
 * reads it with setupReadPackage. It then takes a setup script with every section chosen. The
 * tests call steps such as instCopyFiles, instFinishFiles and instRollBackFiles, or the registry,
 * upgrade, record and shortcut steps, against a private install directory. leftovers() checks that
 * none of the ".$new" or ".$old" files kept beside targets remain once a plan is finished or
 * undone. The derived fixtures Registry, Upgrade and Shortcuts clean up the machine-wide places
 * their steps write to. A BoxScript answers each box and records it.
 */
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include "box_script.h"
#include "registry_root.h"
#include "context_reset.h"
#include "base/pause.h"
#include "control/startup.h"
#include "base/com_ptr.h"
#include "engine/install/copy.h"
#include "engine/install/file_plan.h"
#include "base/fs.h"
#include "base/registry.h"
#include "engine/install/registry.h"
#include "engine/install/security.h"
#include "base/security.h"
#include "engine/install/sequence.h"
#include "engine/install/shortcuts.h"
#include "engine/install/record.h"
#include "engine/install/uninstall_entry.h"
#include "engine/install/upgrade.h"
#include "engine/package.h"
#include "package_fixture.h"
#include "script/check.h"
#include "script/script.h"
#include "win_test_util.h"

namespace {


// FILETIME counts 100 ns ticks, so seconds are scaled by 10,000,000; -3600 moves the last-write
// time one hour back. FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and the null creation and
// access times are left as they are.
void setWriteTime(const std::string& path, int secondsFromNow) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The union joins the two 32-bit halves so the offset is added in 64 bits.
  ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
  u.QuadPart += static_cast<long long>(secondsFromNow) * 10000000LL;
  ft = {u.LowPart, u.HighPart};
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// The staged new files and kept old ones below `dir`.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  // tree() maps paths below `dir` to their contents; a path holding either staging suffix counts.
  for (const auto& [path, content] : tree(dir))
    if (path.find(".$new") != std::string::npos || path.find(".$old") != std::string::npos) found.push_back(path);
  return found;
}

// The engine reads a package built from the sections a test declares, in
// place, and installs into a directory of its own.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // resetContext comes first, so the steps below work on a clean ctx.
    resetContext();
    // The package is packed and read with LZO, which must be initialised before either.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    sectionNames_.clear();
    sectionFiles_.clear();
    setupSetPauseFunction([](DWORD) {});
    // The CRC table and both security descriptors are built here before any step that uses them
    // runs.
    setupBuildCrcTable();
    secBuildReadExecSD();
    secBuildEveryonesSD();
    ctx.english = true;
    ctx.isNT = true;
    ctx.tempDir = temp_.path();
    // The install directory carries a trailing backslash; registry values and messages later show
    // it in that form.
    ctx.installDir = target_.path() + "\\";
    // Sections are unpacked into tempDir\<section>, as the copy error messages show; the script
    // sits in Main's directory there.
    ctx.setupScriptPath = temp_.path() + "\\Main\\orvnserv.ini";
    CreateDirectoryA((temp_.path() + "\\Main").c_str(), nullptr);
  }
  // The package file is let go of before the directories are deleted.
  void TearDown() override {
    // The package file stays open after reading; it is released here so the TempDir destructors
    // can delete it.
    setupUsePackageFile(nullptr);
    setupSetPauseFunction(nullptr);
  }
  // Declares a section of the package. Its files are written at once, so a
  // test may still set their times; script() packs and reads them.
  void section(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    // A section with its files as name and content pairs.
    FixtureSection declared{name, {}};
    for (const auto& [file, content] : files) declared.files.push_back({file, content});
    sectionNames_.push_back(name);
    // The staged file list is kept in step with sectionNames_, both by declaration order, for
    // packStagedSections.
    sectionFiles_.push_back(stageSectionFiles(work_.path(), declared));
  }
  // A packaged file as it was before packing.
  std::string packaged(const std::string& section, const std::string& file) const {
    return work_.path() + "\\files-" + section + "\\" + file;
  }
  // Reads the package of the declared sections, if any, then takes `text` as
  // the setup script with every section chosen.
  void script(const std::string& text) {
    // With no section declared no package is read; Registry, Shortcuts and the gate checks use
    // only the script.
    if (!sectionNames_.empty()) {
      const std::string package = work_.path() + "\\server.pkf";
      ASSERT_TRUE(packStagedSections(work_.path(), package, sectionNames_, sectionFiles_));
      setupUsePackageFile(package.c_str());
      ASSERT_EQ(setupReadPackage(), 1);
    }
    writeFile(ctx.setupScriptPath.c_str(), text);
    ASSERT_NE(setupPrepareSections(), nullptr);
    // Chooses every named section record, whatever the script's [ISections] says.
    for (auto& rec : setupSectionTable()) rec.selected = !rec.name.empty();
  }
  std::string installed(const std::string& rel) const { return target_.path() + "\\" + rel; }
  // One section "Main" whose file `name` ("new") replaces an older installed
  // one ("old") without a question.
  void replacingAnOlderFile(const std::string& name) {
    // The script is kept apart from the packaged files under its own name.
    ctx.setupScriptPath = temp_.path() + "\\script.ini";
    section("Main", {{name, "new"}});
    script("[ISections]\nMain=1\n");
    writeFile(installed(name), "old");
    setWriteTime(installed(name), -3600);
  }
  TempDir temp_{"pkg"};
  TempDir target_{"inst"};
  TempDir work_{"pkgwork"};
  std::vector<std::string> sectionNames_;
  std::vector<std::vector<std::string>> sectionFiles_;
};

// One row of ExistingFileRules: the file packaged with content "package", the target written
// beforehand or not, its age, the [Sec.Main] keys, the MasterStop flag, the answer to the
// newer-file question, and the content expected afterwards.
struct ExistingCase {
  const char* name;
  const char* file;          // packaged as "package"
  const char* existing;      // nullptr: no target file
  int targetAge;             // seconds added to the target's time
  bool readOnly;
  const char* sectionKeys;   // [Sec.Main] lines
  int masterStop;
  int answer;                // to the newer-file question; 99: none expected
  const char* expected;      // the target's content afterwards
};

TEST_F(Engine, ExistingFileRules) {
  // The target replaces without a question when it is older or equal in content. A newer,
  // different target asks, unless anp=0, which replaces at once. se=1 keeps any existing target,
  // except the server INI, matched without regard to case, which is replaced unless MasterStop is
  // set.
  const ExistingCase cases[] = {
      {"new file", "a.dat", nullptr, 0, false, "", 0, 99, "package"},
      {"older target replaced", "a.dat", "old", -3600, false, "", 0, 99, "package"},
      {"newer but equal replaced silently", "a.dat", "package", 3600, false, "", 0, 99, "package"},
      {"same two-second interval counts as equal time", "a.dat", "other", 0, false, "", 0, 99, "package"},
      {"newer and different: No keeps", "a.dat", "local", 3600, false, "", 0, 0, "local"},
      {"newer and different: Yes replaces", "a.dat", "local", 3600, false, "", 0, 1, "package"},
      {"anp=0 never asks", "a.dat", "local", 3600, false, "anp=0\n", 0, 99, "package"},
      {"se=1 keeps whatever", "a.dat", "local", -3600, false, "se=1\n", 0, 99, "local"},
      {"read-only target replaced", "a.dat", "old", -3600, true, "", 0, 99, "package"},
      {"server INI always replaced", "orvnserv.ini", "local", 3600, false, "se=1\n", 0, 99, "package"},
      {"server INI follows the rules with MasterStop", "ORVNSERV.INI", "local", 3600, false, "se=1\n", 1, 99,
       "local"},
  };
  for (const ExistingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh context and package. target_ is a member and outlives the rows,
    // so only the first row finds no earlier a.dat.
    TearDown();
    SetUp();
    ctx.masterStopZazizad = c.masterStop;
    ctx.setupScriptPath = temp_.path() + "\\script.ini";
    section("Main", {{c.file, "package"}});
    const std::string src = packaged("Main", c.file);
    // The source is one second old, so a target at +3600 is newer and one at -3600 older.
    setWriteTime(src, -1);
    script(std::string("[ISections]\nMain=1\n[Sec.Main]\n") + c.sectionKeys);
    const std::string dst = installed(c.file);
    if (c.existing) {
      writeFile(dst, c.existing);
      // Equal times when no age is given: the target gets the source's time.
      if (c.targetAge == 0) {
        HANDLE s = CreateFileA(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        FILETIME ft;
        GetFileTime(s, nullptr, nullptr, &ft);
        CloseHandle(s);
        HANDLE d = CreateFileA(dst.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFileTime(d, nullptr, nullptr, &ft);
        CloseHandle(d);
      } else {
        setWriteTime(dst, c.targetAge);
      }
      // A read-only target must be replaced all the same.
      if (c.readOnly) SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    BoxScript boxes;
    // An answer is queued only when the question is expected; otherwise any box fails the row.
    if (c.answer != 99) boxes.answer(c.answer);
    ASSERT_EQ(instCopyFiles(), 1);
    EXPECT_EQ(readAll(dst), c.expected);
    // Finishing the plan must leave neither staged nor kept copies beside the target.
    instFinishFiles();
    EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
    if (c.answer != 99) {
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].type, BoxScript::kYesNoAll);
      EXPECT_EQ(boxes.shown()[0].caption, "ATTENTION!");
      EXPECT_EQ(boxes.shown()[0].text.rfind("File " + dst + " already exists and is newer than the  source one\n(", 0), 0u)
          << boxes.shown()[0].text;
    }
  }
}

// One "All" answer (-1) to the first newer-file question covers both later files, in this section
// and the next, so only one box appears.
TEST_F(Engine, AllAnswersEveryLaterNewerFileInEverySection) {
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Main", {{"a.dat", "pa"}, {"b.dat", "pb"}});
  section("Two", {{"c.dat", "pc"}});
  script("[ISections]\nMain=1\nTwo=1\n");
  for (const char* f : {"a.dat", "b.dat", "c.dat"}) {
    writeFile(installed(f), "local");
    setWriteTime(installed(f), 3600);
  }
  BoxScript boxes;
  boxes.answer(-1);
  ASSERT_EQ(instCopyFiles(), 1);
  EXPECT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(readAll(installed("a.dat")) + readAll(installed("b.dat")) + readAll(installed("c.dat")), "papbpc");
}

TEST_F(Engine, SubDirectoriesProgressAndTestCopy) {
  // d=tools puts Tools' files in a tools subdirectory, and t2.exe's ASubDir places it further
  // down, in tools\bin\x64.
  const std::string withTools = "[ISections]\nMain=1\nTools=1\n[Sec.Tools]\nd=tools\n[t2.exe]\nASubDir=bin\\x64\n";
  section("Main", {{"orvnserv.ini", withTools}, {"m.bin", std::string(300, 'm')}});
  section("Tools", {{"t1.exe", std::string(100, 't')}, {"t2.exe", std::string(600, 'u')}});
  script(withTools);
  // The packaged files make 300 + 100 + 600 = 1000 bytes, plus the packaged server INI's own size.
  // copiedBytes must reach exactly this total, so each byte is counted once.
  ctx.totalBytes = 1000 + static_cast<std::uint32_t>(withTools.size());
  ASSERT_EQ(instCopyFiles(), 1);
  EXPECT_TRUE(exists(installed("m.bin")));
  EXPECT_TRUE(exists(installed("tools\\t1.exe")));
  EXPECT_TRUE(exists(installed("tools\\bin\\x64\\t2.exe")));
  EXPECT_EQ(ctx.copiedBytes, ctx.totalBytes);

  // "-nc": every file goes through TEMP\ at the drive's root and is deleted.
  TearDown();
  SetUp();
  // With the test copy on, files go through C:\TEMP and are deleted there, and nothing lands in
  // the installation; the directory itself remains.
  ctx.testCopy = true;
  section("Main", {{"orvnserv.ini", "[ISections]\nMain=1\n"}, {"probe-nc.bin", "x"}});
  script("[ISections]\nMain=1\n");
  ASSERT_EQ(instCopyFiles(), 1);
  EXPECT_FALSE(exists(installed("probe-nc.bin")));
  EXPECT_FALSE(exists("C:\\TEMP\\probe-nc.bin"));
  EXPECT_TRUE(exists("C:\\TEMP"));
}

TEST_F(Engine, ADamagedSectionFailsTheCopyAndLeavesTheInstallationAsItWasAnEmptyOneDoesNot) {
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Main", {{"m.dat", "m"}, {"old.dat", "new"}});
  section("Empty", {});
  const std::string noise = incompressible(300000);
  section("Damaged", {{"g1.dat", "g"}, {"g2.dat", noise}});
  script("[ISections]\nMain=1\nEmpty=1\nDamaged=1\n[Sec.Damaged]\nd=dmg\n");
  writeFile(installed("old.dat"), "old");
  setWriteTime(installed("old.dat"), -3600);
  // The tree before the copy, to show that the failed copy took back everything it had done.
  const auto before = tree(target_.path());
  // The section's bytes are not where its listing says they are: what is
  // read there does not decode.
  ASSERT_EQ(ctx.packageSections.size(), 3u);
  PackageSection& damaged = ctx.packageSections[2];
  ASSERT_STREQ(damaged.archive.name, "Damaged");
  // The listed data offset is kept so it can be put back for the second copy.
  const std::uint64_t listed = damaged.dataAt;
  damaged.dataAt += 7;
  {
    BoxScript boxes;
    boxes.answer(IDOK);
    // The failed section ends the copy with 0, and its box names the section's temp directory.
    EXPECT_EQ(instCopyFiles(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& text = boxes.shown()[0].text;
    EXPECT_EQ(text.rfind("Error extracting files from " + temp_.path() + "\\Damaged", 0), 0u) << text;
    EXPECT_NE(text.find(",\ncheck space on drive\n["), std::string::npos) << text;
    // Nothing of the sections before it, and no directory of its own.
    EXPECT_EQ(tree(target_.path()), before);
  }

  // Undamaged, it is copied by the next installation; without it, the empty
  // section is copied as nothing.
  damaged.dataAt = listed;
  // A new file plan for the second copy, since the first copy's plan was undone.
  instNewPlan();
  BoxScript boxes;
  EXPECT_EQ(instCopyFiles(), 1);
  // Compared with EXPECT_TRUE, not EXPECT_EQ, so a failure does not print the 300,000 bytes.
  EXPECT_TRUE(readAll(installed("dmg\\g2.dat")) == noise);
  instFinishFiles();
  // With Damaged deselected and its directory removed, the copy must neither recreate dmg nor fail
  // on the Empty section.
  for (SectionRecord& rec : setupSectionTable())
    if (rec.name.view() == "Damaged") rec.selected = 0;
  fsDeleteTree(installed("dmg").c_str());
  EXPECT_EQ(instCopyFiles(), 1);
  EXPECT_FALSE(exists(installed("dmg")));
  EXPECT_EQ(readAll(installed("m.dat")), "m");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Engine, NamesFromThePackageStayInsideTheInstallation) {
  // Each d= value would lead out of the installation through .., a drive, a rooted path or a
  // dotted name. Each must end the copy at "Cannot create directory" with nothing made outside.
  const char* escapes[] = {"..\\outside", "sub\\..\\..\\outside", "C:\\outside", "\\rooted", ". .\\x"};
  for (const char* d : escapes) {
    SCOPED_TRACE(d);
    TearDown();
    SetUp();
    ctx.setupScriptPath = temp_.path() + "\\script.ini";
    section("Main", {{"f.dat", "x"}});
    script(std::string("[ISections]\nMain=1\n[Sec.Main]\nd=") + d + "\n");
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(instCopyFiles(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.rfind("Cannot create directory (", 0), 0u);
    EXPECT_FALSE(exists(target_.path() + "\\..\\outside"));
  }
  TearDown();
  SetUp();
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Main", {{"f.dat", "x"}});
  // The same through a file's ASubDir.
  script("[ISections]\nMain=1\n[f.dat]\nASubDir=..\\..\\escaped\n");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(instCopyFiles(), 0);
  EXPECT_FALSE(exists("C:\\unit-tests\\escaped"));
}

TEST_F(Engine, FileInUseIsRetriedOnYes) {
  replacingAnOlderFile("busy.dll");
  // Share mode 0 opens the installed file exclusively, so replacing it fails with a sharing
  // violation.
  HANDLE busy = CreateFileA(installed("busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  BoxScript boxes;
  // The user lets the file go before answering Yes: the retry then succeeds.
  boxes.beforeNextAnswer([&] { CloseHandle(busy); });
  boxes.answer(IDYES);
  // The retry after Yes finds the file free and copies.
  const int result = instCopyFiles();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readAll(installed("busy.dll")), "new");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "File " + installed("busy.dll") + " is in use by some application.\nRetry overwriting?");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
}

TEST_F(Engine, FileInUseAnsweredNoEndsTheCopyAndKeepsTheOldFile) {
  // Files staged before the one in use, new and replacing, in this section
  // and an earlier one, go with the copy.
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Early", {{"added.dll", "new added"}});
  section("Main", {{"first.dll", "new first"}, {"busy.dll", "new"}});
  script("[ISections]\nEarly=1\nMain=1\n");
  for (const char* f : {"first.dll", "busy.dll"}) {
    writeFile(installed(f), std::string("old ") + f);
    setWriteTime(installed(f), -3600);
  }
  const auto before = tree(target_.path());
  HANDLE busy = CreateFileA(installed("busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  BoxScript boxes;
  // No to the retry, then OK to the copy error. 32 in its text is the sharing-violation code the
  // failed replace returned.
  boxes.answer(IDNO);
  boxes.answer(IDOK);
  EXPECT_EQ(instCopyFiles(), 0);
  CloseHandle(busy);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "File " + installed("busy.dll") + " is in use by some application.\nRetry overwriting?");
  EXPECT_EQ(boxes.shown()[1].text,
            "Error copying file " + temp_.path() + "\\Main\\busy.dll\nto " + installed("busy.dll") +
                ". Error code is 32.");
  // The whole copy is undone: both old files are back, and Early's new added.dll is gone.
  EXPECT_EQ(readAll(installed("busy.dll")), "old busy.dll");
  EXPECT_EQ(readAll(installed("first.dll")), "old first.dll");
  EXPECT_FALSE(exists(installed("added.dll")));
  EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
  EXPECT_EQ(tree(target_.path()), before);
}

TEST_F(Engine, AFinishedUpgradeLeavesNoOldFilesAndARollBackPutsThemBack) {
  for (bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "rolled back");
    TearDown();
    SetUp();
    // target_ outlives the passes, so it is emptied and recreated. The tree before then holds only
    // the two old files.
    fsDeleteTree(target_.path().c_str());
    CreateDirectoryA(target_.path().c_str(), nullptr);
    ctx.setupScriptPath = temp_.path() + "\\script.ini";
    section("Main", {{"app.exe", "new app"}, {"lib.dll", "new lib"}, {"added.txt", "added"}});
    script("[ISections]\nMain=1\n[added.txt]\nASubDir=extra\\deep\n");
    for (const char* f : {"app.exe", "lib.dll"}) {
      writeFile(installed(f), std::string("old ") + f);
      setWriteTime(installed(f), -3600);
    }
    const auto before = tree(target_.path());
    ASSERT_EQ(instCopyFiles(), 1);
    EXPECT_EQ(readAll(installed("app.exe")), "new app");
    EXPECT_EQ(readAll(installed("lib.dll")), "new lib");
    EXPECT_EQ(readAll(installed("extra\\deep\\added.txt")), "added");
    std::map<std::string, FileAction> actions;
    // Files that replace older targets are planned as replace, and the new added.txt as stage.
    for (const PlannedFile& f : instPlannedFiles()) actions[f.target.c_str()] = f.action;
    EXPECT_EQ(actions, (std::map<std::string, FileAction>{{installed("app.exe"), FileAction::replace},
                                                          {installed("lib.dll"), FileAction::replace},
                                                          {installed("extra\\deep\\added.txt"), FileAction::stage}}));
    if (finished) {
      instFinishFiles();
      // tree() shows directories as "<dir>"; after the finish only the new files and the created
      // directories remain.
      EXPECT_EQ(tree(target_.path()), (std::map<std::string, std::string>{{"app.exe", "new app"},
                                                                         {"lib.dll", "new lib"},
                                                                         {"extra", "<dir>"},
                                                                         {"extra\\deep", "<dir>"},
                                                                         {"extra\\deep\\added.txt", "added"}}));
    } else {
      BoxScript boxes;  // a complete undo says nothing
      // A complete undo returns 1, and the tree is exactly as before, so the extra\deep
      // directories the copy created are gone too.
      EXPECT_EQ(instRollBackFiles(), 1);
      EXPECT_EQ(tree(target_.path()), before);
    }
  }
}

TEST_F(Engine, AnUndoThatCannotPutAFileBackSaysSo) {
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Main", {{"app.exe", "new app"}, {"lib.dll", "new lib"}});
  script("[ISections]\nMain=1\n");
  for (const char* f : {"app.exe", "lib.dll"}) {
    writeFile(installed(f), std::string("old ") + f);
    setWriteTime(installed(f), -3600);
  }
  ASSERT_EQ(instCopyFiles(), 1);
  // Another program holds the new app.exe so that it can be neither deleted
  // nor renamed.
  HANDLE held = CreateFileA(installed("app.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  BoxScript boxes;
  boxes.answer(IDOK);
  // The undo reports 0 and one box naming the installation directory.
  EXPECT_EQ(instRollBackFiles(), 0);
  CloseHandle(held);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "The installation could not be undone completely: some files of " +
                                       target_.path() + "\\ are not as they were (the log names them).");
  // What could go back did; the old app.exe is not lost, it waits beside.
  EXPECT_EQ(readAll(installed("lib.dll")), "old lib.dll");
  EXPECT_EQ(readAll(installed("app.exe")), "new app");
  EXPECT_EQ(readAll(installed("app.exe.$old")), "old app.exe");
}

TEST_F(Engine, TheTestCopyLeavesWhatWasInTempAlone) {
  ctx.testCopy = true;
  ctx.setupScriptPath = temp_.path() + "\\script.ini";
  section("Main", {{"probe-nc-kept.bin", "package"}, {"probe-nc-new.bin", "package"}});
  script("[ISections]\nMain=1\n");
  // Makes sure C:\TEMP exists; if it already does, the call just fails.
  CreateDirectoryA("C:\\TEMP", nullptr);
  // A file already in C:\TEMP under a packaged name keeps its content; the test copy deletes only
  // the file it made.
  writeFile("C:\\TEMP\\probe-nc-kept.bin", "somebody's");
  ASSERT_EQ(instCopyFiles(), 1);
  EXPECT_EQ(readAll("C:\\TEMP\\probe-nc-kept.bin"), "somebody's");
  EXPECT_FALSE(exists("C:\\TEMP\\probe-nc-new.bin"));
  // Removes the test's own file from C:\TEMP.
  DeleteFileA("C:\\TEMP\\probe-nc-kept.bin");
}

TEST_F(Engine, DiskSpaceAndTheMissingDirectoryQuestion) {
  // The package's files are counted whole, 4 GiB and more too.
  struct Case {
    std::uint64_t totalBytes;
    bool prevInstallFound;
    const char* neededMb;
  } cases[] = {
      {0xFFFFFFFFu, false, "4136"},
      {5ull << 30, false, "5160"},
      {(5ull << 30) + 1, true, "5130"},
      {0, true, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalBytes);
    ctx.totalBytes = c.totalBytes;
    ctx.prevInstallFound = c.prevInstallFound;
    BoxScript boxes;
    boxes.answer(IDOK);
    ctx.installDir = "Q:\\nowhere\\";  // no such drive: 0 KiB free
    // The box names the drive root and the needed megabytes; the check returns 0.
    EXPECT_EQ(instCheckDiskSpace(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, std::string("At least ") + c.neededMb +
                                         " free MB needed on drive Q:\\ to\ncomplete the installation!\nFree some "
                                         "space and try again.");
  }
  ctx.prevInstallFound = false;
  // 6 GiB is 6,291,456 KB, and the margin without a previous installation is 40,960 KB.
  EXPECT_EQ(instNeededKb(6ull << 30, false), (6ull << 20) + 40960);
  ctx.totalBytes = 0;
  ctx.installDir = target_.path() + "\\fresh\\dir\\";
  BoxScript boxes;
  // No to "Create?" refuses and creates nothing; Yes creates the directory with its missing parent
  // and returns 1.
  boxes.answer(IDNO);
  EXPECT_EQ(instCheckDiskSpace(), 0);
  EXPECT_FALSE(exists(target_.path() + "\\fresh"));
  boxes.answer(IDYES);
  EXPECT_EQ(instCheckDiskSpace(), 1);
  EXPECT_TRUE(exists(target_.path() + "\\fresh\\dir"));
  EXPECT_EQ(boxes.shown()[0].text, "Directory " + target_.path() + "\\fresh\\dir\\ does not exist.\nCreate?");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
  // Both questions were the same box; the second run asked again because the first created
  // nothing.
  EXPECT_EQ(boxes.shown().size(), 2u);
}

}  // namespace

namespace {

class Registry : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    // A value name per process, so concurrent runs do not share it; TearDown deletes it again.
    ctx.regValueName = "UnitServerPath" + std::to_string(GetCurrentProcessId());
  }
  void TearDown() override {
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\TessalyWorks", &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, ctx.regValueName.c_str());
      RegCloseKey(key);
    }
    Engine::TearDown();
  }
  // Reports a missing key or a missing or non-string value by a marker, so a failure shows which
  // part is absent.
  std::string value() const {
    char buf[520] = {};
    DWORD size = sizeof buf, type = 0;
    HKEY key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\TessalyWorks", &key) != ERROR_SUCCESS) return "<no key>";
    const LONG rc = RegQueryValueExA(key, ctx.regValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? buf : "<no value>";
  }
};

TEST_F(Registry, KeyPathAndServerPathValue) {
  // The path holds a doubled backslash; the key created must open under that same path.
  const std::string path = "Software\\TessalyUnit" + std::to_string(GetCurrentProcessId()) + "\\\\Deep\\Deeper";
  ASSERT_EQ(regCreateKeyPath(HKEY_CURRENT_USER, path.c_str()), 1);
  HKEY key;
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Deletes from the deepest key up, because RegDeleteKeyA does not remove a key that still has
  // subkeys.
  RegDeleteKeyA(HKEY_CURRENT_USER, (path.substr(0, path.find("\\\\")) + "\\Deep\\Deeper").c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, (path.substr(0, path.find("\\\\")) + "\\Deep").c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, path.substr(0, path.find("\\\\")).c_str());

  BoxScript boxes;
  ASSERT_EQ(instSetupRegKeysAndAccesses(), 1);
  // Outside network mode the value is the install directory as it stands, trailing backslash
  // included.
  EXPECT_EQ(value(), target_.path() + "\\");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Registry, NetworkPathsGoInAsTheTargetsLocalPath) {
  ctx.networkMode = true;
  ctx.installDir = "\\\\TARGET\\D$\\Prog\\Server\\";
  // In network mode an administrative share \\host\D$\... is stored as the target's local path
  // D:\...
  ASSERT_EQ(instSetupRegKeysAndAccesses(), 1);
  EXPECT_EQ(value(), "D:\\Prog\\Server\\");
  ctx.installDir = "\\\\TARGET\\share\\Prog\\";
  BoxScript boxes;
  boxes.answer(IDOK);
  // A share that is not a drive's administrative share cannot become a local path; the step fails
  // with a box.
  EXPECT_EQ(instSetupRegKeysAndAccesses(), 0);
  EXPECT_EQ(boxes.shown()[0].text, "instSetupRegKeysAndAccesses(): wrong server path format!");
}

TEST(FsUtilities, AdminShareToLocal) {
  // Only a share of one letter followed by $ and a further path converts. A local path stays as it
  // is and returns 1. A bare c$ share, a bare server or a digit share gives 0.
  const std::pair<const char*, const char*> shares[] = {
      {"\\\\pc\\D$\\Prog\\", "D:\\Prog\\"}, {"D:\\Prog\\", "D:\\Prog\\"}, {"\\\\pc\\share\\Prog\\", nullptr},
      {"\\\\pc\\c$", nullptr},             {"\\\\pc", nullptr},         {"\\\\pc\\1$\\x", nullptr},
  };
  for (auto [in, out] : shares) {
    char buf[64];
    lstrcpyA(buf, in);
    EXPECT_EQ(fsAdminShareToLocal(buf), out ? 1 : 0) << in;
    if (out) EXPECT_STREQ(buf, out);
  }
}

TEST(FsUtilities, CompareRoundFormatWriteTestAndMaskDeletion) {
  setupBuildCrcTable();
  TempDir dir("fsmore");
  writeFile(dir.path() + "\\a", "same text");
  writeFile(dir.path() + "\\b", "same text");
  writeFile(dir.path() + "\\c", "diff text");
  writeFile(dir.path() + "\\d", "longer text");
  // 0 for equal content; nonzero for different content, a different length or a missing file.
  EXPECT_EQ(fsCompareFiles((dir.path() + "\\a").c_str(), (dir.path() + "\\b").c_str()), 0);
  EXPECT_NE(fsCompareFiles((dir.path() + "\\a").c_str(), (dir.path() + "\\c").c_str()), 0);
  EXPECT_NE(fsCompareFiles((dir.path() + "\\a").c_str(), (dir.path() + "\\d").c_str()), 0);
  EXPECT_NE(fsCompareFiles((dir.path() + "\\a").c_str(), (dir.path() + "\\none").c_str()), 0);

  // Field order: year, month, day of week, day, hour, minute, second, milliseconds; the time is
  // 15:04:07.999.
  SYSTEMTIME st{2026, 12, 6, 12, 15, 4, 7, 999};
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  // Rounds down to an even second with no milliseconds: 7.999 s becomes 6 s.
  fsRoundFileTime(&ft);
  SYSTEMTIME back;
  FileTimeToSystemTime(&ft, &back);
  EXPECT_EQ(back.wSecond, 6);
  EXPECT_EQ(back.wMilliseconds, 0);
  char text[32];
  // Formatted as dd.mm.yyyy hh:mm:ss from the time itself, so the seconds read 07.
  fsFormatFileTime(text, sizeof text, st);
  EXPECT_STREQ(text, "12.12.2026 15:04:07");
  SYSTEMTIME old{1970, 1, 4, 1, 0, 0, 1, 0};
  SystemTimeToFileTime(&old, &ft);
  const FILETIME before = ft;
  fsRoundFileTime(&ft);  // before 1980: unchanged
  EXPECT_EQ(CompareFileTime(&ft, &before), 0);

  EXPECT_EQ(fsIsWritable("C:\\anything\\below"), 1);
  EXPECT_FALSE(exists("C:\\__tsstp.temp"));
  // Empty, relative, bare-server and absent-drive paths are not writable.
  EXPECT_EQ(fsIsWritable(""), 0);
  EXPECT_EQ(fsIsWritable("relative"), 0);
  EXPECT_EQ(fsIsWritable("\\\\pc"), 0);
  EXPECT_EQ(fsIsWritable("Q:\\"), 0);

  writeFile(dir.path() + "\\x.ch", "1");
  writeFile(dir.path() + "\\y.CH", "2");
  CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
  writeFile(dir.path() + "\\sub\\z.ch", "3");
  // The mask matches without regard to case and stays in the directory given: sub\z.ch and files
  // of other names survive.
  fsDeleteByMask(nullptr, dir.path().c_str(), "*.ch");
  EXPECT_FALSE(exists(dir.path() + "\\x.ch"));
  EXPECT_FALSE(exists(dir.path() + "\\y.CH"));
  EXPECT_TRUE(exists(dir.path() + "\\sub\\z.ch"));
  EXPECT_TRUE(exists(dir.path() + "\\a"));
  // A longer extension whose 8.3 name ends in the mask's is not the mask's.
  writeFile(dir.path() + "\\notes.prproj", "the user's");
  writeFile(dir.path() + "\\props.prp", "x");
  fsDeleteByMask(nullptr, dir.path().c_str(), "*.prp");
  EXPECT_TRUE(exists(dir.path() + "\\notes.prproj"));
  EXPECT_FALSE(exists(dir.path() + "\\props.prp"));

  // A matching directory and a file in use are passed over; the rest goes.
  CreateDirectoryA((dir.path() + "\\a.ch").c_str(), nullptr);
  writeFile(dir.path() + "\\b.ch", "in use");
  HANDLE inUse = CreateFileA((dir.path() + "\\b.ch").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
  for (const char* f : {"\\c.ch", "\\d.ch", "\\e.ch"}) writeFile(dir.path() + f, "old");
  fsDeleteByMask(nullptr, dir.path().c_str(), "*.ch");
  CloseHandle(inUse);
  EXPECT_TRUE(exists(dir.path() + "\\a.ch"));
  EXPECT_TRUE(exists(dir.path() + "\\b.ch"));
  for (const char* f : {"\\c.ch", "\\d.ch", "\\e.ch"}) EXPECT_FALSE(exists(dir.path() + f)) << f;
}

// --- upgrade and record --------------------------------------------------------

class Upgrade : public Engine {
 protected:
  // UPGRADE_LOG tells the fixture library where to log its calls. The tests set UPGRADE_RESULT to
  // 0 to make the conversion fail, so it is cleared here; the library path is absolute.
  void SetUp() override {
    Engine::SetUp();
    log_ = temp_.path() + "\\upgrade.log";
    SetEnvironmentVariableA("UPGRADE_LOG", log_.c_str());
    SetEnvironmentVariableA("UPGRADE_RESULT", nullptr);
    ctx.upgradeLibPath = SETUP_TEST_FIXTURES_DIR "\\tssupgr.dll";
  }
  // An installed server INI whose [Info] Version names the previous installation.
  void previous(const char* version) {
    writeFile(installed("orvnserv.ini"), std::string("[Info]\nVersion=") + version + "\n");
  }
  std::string log_;
};

TEST_F(Upgrade, QuestionOnlyForAnOlderInstallation) {
  struct Case {
    const char* installedVersion;  // nullptr: none
    std::uint32_t package;
    bool asks;
    std::uint32_t prev;
  } cases[] = {
      {nullptr, 0x20003, false, 0},      {"2", 0x20003, false, 0},        {"2.2", 0x20003, true, 0x20002},
      {"2.3", 0x20003, false, 0x20003},  {"2.10", 0x20009, false, 0x2000A}, {"2.9", 0x2000A, true, 0x20009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installedVersion ? c.installedVersion : "none");
    DeleteFileA(installed("orvnserv.ini").c_str());
    if (c.installedVersion) previous(c.installedVersion);
    ctx.packageVersion = c.package;
    BoxScript boxes;
    // No to the upgrade question ends the check with 0.
    if (c.asks) boxes.answer(IDNO);
    EXPECT_EQ(instCheckPrevInstVersion(), c.asks ? 0 : 1);
    EXPECT_EQ(ctx.prevVersion, c.prev);
    EXPECT_EQ(ctx.prevInstallFound, c.prev != 0);
    // The path of the installed server INI is kept whether or not one exists.
    EXPECT_EQ(ctx.prevServerIni.view(), installed("orvnserv.ini"));
  }
  previous("2.2");
  ctx.packageVersion = 0x20003;
  BoxScript boxes;
  boxes.answer(IDYES);
  // Yes lets the upgrade go on; the box names both versions as major.minor.
  EXPECT_EQ(instCheckPrevInstVersion(), 1);
  EXPECT_EQ(boxes.shown()[0].text,
            "You are going to upgrade fron software version 2.2 to version 2.3.\n"
            "After you complete the installation the downgrade can be problematic.\n"
            "We strongly recommend you to abort the installation and make backup copies\n"
            "of your work files and configuration for possible downgrade purposes.\n"
            "Do you really wish to proceed?");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(Upgrade, TheDataRecordIsTheVersionToConvertFromWhenItIsOlder) {
  struct Parse {
    const char* text;
    std::uint32_t packed;  // 0: no version
  } parses[] = {{"00020003", 0x20003}, {"0002000a", 0x2000A}, {"1", 1}, {"", 0}, {"00000000", 0},
                {"2.3", 0}, {"0002000G", 0}, {"000200030", 0}, {" 00020003", 0}};
  // Hex digits of either case, up to eight, give the packed version ("1" is 1). Empty, all zeros,
  // dotted, non-hex, nine digits or a leading blank give none.
  for (const Parse& c : parses) EXPECT_EQ(instParseDataVersion(c.text).value_or(0), c.packed) << c.text;

  // The server INI came with the new programs; the data record says what the
  // data was converted to.
  struct Case {
    const char* serverIni;
    const char* record;  // nullptr: none
    bool asks;
    std::uint32_t prev;
  } cases[] = {
      {"2.3", "00020002", true, 0x20002},  // a conversion to 2.3 failed: again
      {"2.3", "00020003", false, 0x20003},
      {"2.2", "00020003", true, 0x20002},  // a newer record does not skip the conversion
      {"2.3", nullptr, false, 0x20003},
      {"2.3", "junk", false, 0x20003},
  };
  // The data record lives in Data\Main\zazizad.ini; its directories are made once for all rows.
  ctx.packageVersion = 0x20003;
  CreateDirectoryA(installed("Data").c_str(), nullptr);
  CreateDirectoryA(installed("Data\\Main").c_str(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverIni) + " " + (c.record ? c.record : "none"));
    previous(c.serverIni);
    DeleteFileA(installed("Data\\Main\\zazizad.ini").c_str());
    if (c.record)
      WritePrivateProfileStringA("Main", "Version", c.record, installed("Data\\Main\\zazizad.ini").c_str());
    BoxScript boxes;
    if (c.asks) boxes.answer(IDYES);
    EXPECT_EQ(instCheckPrevInstVersion(), 1);
    EXPECT_EQ(ctx.prevVersion, c.prev);
    EXPECT_EQ(boxes.shown().size(), c.asks ? 1u : 0u);
  }
}

TEST_F(Upgrade, TheDataKeepsItsVersionUntilItIsConverted) {
  // An installation without a record: the record takes the data's version
  // before the new programs come, and the new one only when the installation
  // has completed.
  ctx.packageVersion = 0x20003;
  // An installed 2.1 with no record: the question is answered Yes, the paths are made and the
  // record is pinned to 0x20001.
  previous("2.1");
  BoxScript boxes;
  boxes.answer(IDYES);
  ASSERT_EQ(instCheckPrevInstVersion(), 1);
  ASSERT_EQ(instCreatePaths(), 1);
  ASSERT_EQ(instPinDataVersion(), 1);
  EXPECT_EQ(instReadDataVersion(ctx.installDir.c_str()).value_or(0), 0x20001u);
  previous("2.3");  // the copy brings the new server INI
  SetEnvironmentVariableA("UPGRADE_RESULT", "0");
  // The conversion fails, so the record keeps 2.1 while the server INI already says 2.3.
  EXPECT_EQ(instUpgradePrevInstVersion(), 0);
  // The repeated installation asks and converts from 2.1 again.
  boxes.answer(IDYES);
  ASSERT_EQ(instCheckPrevInstVersion(), 1);
  EXPECT_EQ(ctx.prevVersion, 0x20001u);
  // The record already holds the older version, so pinning leaves it.
  ASSERT_EQ(instPinDataVersion(), 1);  // the record stays as it is
  SetEnvironmentVariableA("UPGRADE_RESULT", nullptr);
  DeleteFileA(log_.c_str());
  EXPECT_EQ(instUpgradePrevInstVersion(), 1);
  // The library logs the language (1 for English), then the directory and both versions as eight
  // hex digits.
  EXPECT_EQ(readAll(log_), "SetLangId 1\nUpdateData none " + target_.path() + " 00020001 00020003\n");
  // Only the completed installation's record writes the package version.
  ASSERT_EQ(instWriteInstRecord(), 1);
  EXPECT_EQ(instReadDataVersion(ctx.installDir.c_str()).value_or(0), 0x20003u);
  // One question per run, both answered Yes.
  EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(Upgrade, LibraryIsCalledWithTheInstallationAndBothVersions) {
  ctx.prevVersion = 0x10005;
  ctx.packageVersion = 0x20003;
  ASSERT_EQ(instUpgradePrevInstVersion(), 1);
  // Previous 1.5 against 2.3 reaches the library's conversion.
  EXPECT_EQ(readAll(log_), "SetLangId 1\nUpdateData none " + target_.path() + " 00010005 00020003\n");

  DeleteFileA(log_.c_str());
  ctx.prevVersion = 0x20003;  // not older: nothing is called
  EXPECT_EQ(instUpgradePrevInstVersion(), 1);
  EXPECT_FALSE(exists(log_));

  ctx.prevVersion = 0;  // a fresh installation still reaches the library
  SetEnvironmentVariableA("UPGRADE_RESULT", "0");
  EXPECT_EQ(instUpgradePrevInstVersion(), 0);
  EXPECT_EQ(readAll(log_), "SetLangId 1\nUpdateData none " + target_.path() + " 00000000 00020003\n");

  // A library that cannot do the conversion ends the installation: new
  // programs must not run on unconverted data.
  writeFile(temp_.path() + "\\broken.dll", "not a library");
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  const std::string foreign = std::string(system) + "\\version.dll";  // loads, but has no such export
  struct Case {
    std::string library, message;
  } cases[] = {
      {temp_.path() + "\\broken.dll", "instUpgradePrevInstVersion(): Cannot load " + temp_.path() + "\\broken.dll (ec="},
      {temp_.path() + "\\missing.dll", "instUpgradePrevInstVersion(): Cannot load " + temp_.path() + "\\missing.dll (ec="},
      {foreign, "instUpgradePrevInstVersion(): Wrong library " + foreign + " !\n"},
  };
  // Each bad library fails the step with a box that begins with the name and ends the
  // installation.
  ctx.prevVersion = 0x10005;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    ctx.upgradeLibPath = c.library;
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(instUpgradePrevInstVersion(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.rfind(c.message, 0), 0u) << boxes.shown()[0].text;
  }

  // A name without its directory is refused, even where the current
  // directory holds that very library: no search picks it up.
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  ASSERT_TRUE(SetCurrentDirectoryA(SETUP_TEST_FIXTURES_DIR));
  ctx.upgradeLibPath = "tssupgr.dll";
  ctx.prevVersion = 0x10005;
  DeleteFileA(log_.c_str());
  {
    BoxScript boxes;
    boxes.answer(IDOK);
    // The current directory is restored before any check, so a failure does not leave it changed.
    const int relative = instUpgradePrevInstVersion();
    SetCurrentDirectoryA(cwd);
    EXPECT_EQ(relative, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "instUpgradePrevInstVersion(): Cannot load tssupgr.dll (ec=161)!\n");
    EXPECT_FALSE(exists(log_));
  }

  // The security step calls the library's own export with the directory.
  DeleteFileA(log_.c_str());
  ctx.upgradeLibPath = SETUP_TEST_FIXTURES_DIR "\\tssupgr.dll";
  ctx.english = false;
  EXPECT_EQ(instSetFileSecurities(), 1);
  // English off gives language 0; the security export gets the directory with its trailing
  // backslash.
  EXPECT_EQ(readAll(log_), "SetLangId 0\nSetFileSecurities none " + target_.path() + "\\\n");
}

TEST_F(Upgrade, PathsAndTheInstallationRecord) {
  ctx.packageVersion = 0x20003;
  // The index is written to the server INI as Cprt.
  ctx.cprtIndex = 1;
  ASSERT_EQ(instCreatePaths(), 1);
  // The paths step makes all four Data directories.
  for (const char* d : {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"}) EXPECT_TRUE(exists(installed(d))) << d;
  writeFile(installed("orvnserv.ini"), "[Info]\nVersion=2.3\n");
  writeFile(installed("cache.ch"), "x");
  writeFile(installed("props.prp"), "x");
  writeFile(installed("Data\\Main\\deep.ch"), "x");
  // The record writes the data version as eight hex digits and adds Cprt and a 19-character
  // InstTime in the dd.mm.yyyy form, keeping Version. It deletes *.ch and *.prp at the top of the
  // installation only.
  ASSERT_EQ(instWriteInstRecord(), 1);
  char buf[64];
  GetPrivateProfileStringA("Main", "Version", "", buf, sizeof buf, installed("Data\\Main\\zazizad.ini").c_str());
  EXPECT_STREQ(buf, "00020003");
  GetPrivateProfileStringA("Info", "Cprt", "", buf, sizeof buf, installed("orvnserv.ini").c_str());
  EXPECT_STREQ(buf, "1");
  GetPrivateProfileStringA("Info", "InstTime", "", buf, sizeof buf, installed("orvnserv.ini").c_str());
  EXPECT_EQ(std::strlen(buf), 19u) << buf;
  EXPECT_EQ(buf[2], '.');
  GetPrivateProfileStringA("Info", "Version", "", buf, sizeof buf, installed("orvnserv.ini").c_str());
  EXPECT_STREQ(buf, "2.3");
  EXPECT_FALSE(exists(installed("cache.ch")));
  EXPECT_FALSE(exists(installed("props.prp")));
  EXPECT_TRUE(exists(installed("Data\\Main\\deep.ch")));
}

// --- shortcuts -------------------------------------------------------------------

class Shortcuts : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    // The shortcut step and the link check below use COM.
    CoInitialize(nullptr);
    char programs[520];
    ASSERT_EQ(GetSpecialFolder(CSIDL_COMMON_PROGRAMS, programs), 1);
    // The folder comes with a trailing backslash, so the group name is appended directly.
    programs_ = programs;
    // A group per process; TearDown deletes it with everything inside.
    group_ = "Unit Tessaly " + std::to_string(GetCurrentProcessId());
  }
  void TearDown() override {
    fsDeleteTree((programs_ + group_).c_str());
    Engine::TearDown();
  }
  std::string programs_, group_;
};

TEST_F(Shortcuts, MenuEntriesFromTheScript) {
  // admin.exe's link name loses its surrounding blanks and its doubled backslash, and gets -x and
  // a description. nolink.exe, whose section has only elnk0, gets no link. The noequals line is
  // passed over.
  script("[ISections]\nMain=1\n[Start Menu]\n1=admin.exe\n2=nolink.exe\nnoequals\n3=other.exe\n"
         "[admin.exe]\nelnk0=  " + group_ + "\\\\Tools\\Admin console  \nlnk0=Рус\nspf=23\nedsc=Administration\narg=-x\n"
         "[nolink.exe]\nelnk0=" + group_ + "\\Never\n"
         "[other.exe]\ntrg=bin\\other.exe\nelnk1=" + group_ + "\\Other\nelnk0=" + group_ + "\\Other\nspf=23\n");
  BoxScript boxes;
  ASSERT_EQ(instCreateStartMenu(), 1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(exists(programs_ + group_ + "\\Tools\\Admin console.lnk"));
  EXPECT_FALSE(exists(programs_ + group_ + "\\Never.lnk"));
  EXPECT_TRUE(exists(programs_ + group_ + "\\Other.lnk"));
  // A second run over the existing links still succeeds.
  ASSERT_EQ(instCreateStartMenu(), 1);  // existing shortcuts are overwritten

  ComPtr<IShellLinkA> link;
  // Loads the link through the shell to read back its target, arguments and description.
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid())));
  ComPtr<IPersistFile> file;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.putVoid())));
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, (programs_ + group_ + "\\Tools\\Admin console.lnk").c_str(), -1, wide, MAX_PATH);
  ASSERT_TRUE(SUCCEEDED(file->Load(wide, STGM_READ)));
  char text[MAX_PATH];
  link->GetPath(text, MAX_PATH, nullptr, 0);
  // With no trg line, the target is the installed file of the section's name.
  EXPECT_EQ(std::string(text), installed("admin.exe"));
  link->GetArguments(text, MAX_PATH);
  EXPECT_STREQ(text, "-x");
  link->GetDescription(text, MAX_PATH);
  EXPECT_STREQ(text, "Administration");
}

TEST_F(Shortcuts, AShortcutOutsideItsFolderIsRefused) {
  // A link name leading out of the programs folder is refused with a box, and no link is made
  // there.
  script("[ISections]\nMain=1\n[Start Menu]\n1=evil.exe\n[evil.exe]\nelnk0=..\\..\\Escaped\nspf=23\n");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(instCreateStartMenu(), 0);
  EXPECT_EQ(boxes.shown()[0].text, "Error creating Start Menu item : ..\\..\\Escaped! ");
  EXPECT_FALSE(exists(programs_ + "..\\..\\Escaped.lnk"));
}

TEST_F(Shortcuts, LeadingAndDoubledBackslashesAreEmptyLevels) {
  // Empty levels from a leading or doubled backslash are dropped.
  script("[ISections]\nMain=1\n[Start Menu]\n1=lead.exe\n[lead.exe]\nelnk0=\\\\" + group_ +
         "\\\\Tools\\Lead\nspf=23\n");
  BoxScript boxes;
  ASSERT_EQ(instCreateStartMenu(), 1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_TRUE(exists(programs_ + group_ + "\\Tools\\Lead.lnk"));
}

// --- the sequence -----------------------------------------------------------------

TEST_F(Engine, VersionGateAndAWholeInstallation) {
  // Version 0 means the package has no server INI, and 1.2 is too old; both stop before any step,
  // so no Data directory appears.
  const std::pair<std::uint32_t, const char*> gates[] = {
      {0, "FATAL ERROR: No orvnserv.ini file in archive!\n"},
      {0x10002, "FATAL ERROR: orvnserv.ini file - wrong version!\n"},
  };
  for (auto [version, text] : gates) {
    ctx.packageVersion = version;
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(instRunInstallation(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text);
  }
  EXPECT_FALSE(exists(installed("Data")));

  // 1.3 passes the gate and the whole sequence runs; in network mode the
  // shortcut step does not (the target path here is simply local).
  CoInitialize(nullptr);
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "local");
    TearDown();
    SetUp();
    // A value name per process, written under the scratch root below.
    ctx.regValueName = "UnitSequence" + std::to_string(GetCurrentProcessId());
    const std::string group = "Unit Sequence " + std::to_string(GetCurrentProcessId());
    const std::string serverIni = "[Info]\nVersion=1.3\n[ISections]\nMain=1\n[Start Menu]\n1=a.exe\n"
                                  "[a.exe]\nelnk0=" + group + "\\A\nspf=23\n";
    section("Main", {{"orvnserv.ini", serverIni}, {"a.exe", "program"}});
    script(serverIni);
    // The package gives the version; the network road begins after it is read.
    EXPECT_EQ(ctx.packageVersion, 0x10003u);
    ctx.networkMode = network;
    // The registry of a computer of the test's own: the product value and
    // the entry in the list of programs must not land in the prefix's, which
    // other tests copy.
    ScratchRegistryRoot root("sequence");
    ctx.registryRoot = root.get();
    BoxScript boxes;
    EXPECT_EQ(instRunInstallation(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(readAll(installed("a.exe")), "program");
    // The second run replaced the first one's files: no old one is left.
    EXPECT_EQ(leftovers(target_.path()), std::vector<std::string>{});
    char buf[520] = {};
    GetPrivateProfileStringA("Main", "Version", "", buf, sizeof buf, installed("Data\\Main\\zazizad.ini").c_str());
    // The completed installation records its version as eight hex digits.
    EXPECT_STREQ(buf, "00010003");
    HKEY key;
    ASSERT_EQ(RegOpenKeyA(root.get(), "Software\\TessalyWorks", &key), ERROR_SUCCESS);
    DWORD size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, ctx.regValueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The product value keeps the trailing backslash; InstallLocation below has none.
    EXPECT_EQ(std::string(buf), target_.path() + "\\");
    ASSERT_EQ(RegOpenKeyA(root.get(), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TessalyServer", &key),
              ERROR_SUCCESS);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, "InstallLocation", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::string(buf), target_.path());
    // Later tests find the root back at HKEY_LOCAL_MACHINE.
    ctx.registryRoot = HKEY_LOCAL_MACHINE;
    char programs[520];
    GetSpecialFolder(CSIDL_COMMON_PROGRAMS, programs);
    // Only the local pass makes the shortcut.
    EXPECT_EQ(exists(std::string(programs) + group + "\\A.lnk"), !network);
    fsDeleteTree((std::string(programs) + group).c_str());
  }
}

}  // namespace

// --- the entry in Windows' list of installed programs --------------------------

TEST(UninstallEntry, ValuesAreFormattedAsWindowsAndFleetToolsReadThem) {
  SYSTEMTIME date{};
  date.wYear = 2026;
  date.wMonth = 3;
  date.wDay = 7;
  // InstallLocation drops one trailing backslash, and the version prints as decimal major.minor
  // (0x1000C is 1.12). The size rounds down to KB: 5 MiB + 1023 bytes is 5120. 5 TiB is
  // 5,368,709,120 KB, above 32 bits, so it is held at 0xFFFFFFFF. The uninstall strings quote the
  // program; the quiet one adds -s -uninstall.
  struct Case {
    const char* dir;
    std::uint32_t version;
    std::uint64_t bytes;
    const char* location;
    const char* version_text;
    DWORD kb;
    const char* uninstall;
    const char* quiet;
  } cases[] = {
      {"C:\\Program Files\\Tessaly Server\\", 0x00020000, 5 * 1024 * 1024 + 1023, "C:\\Program Files\\Tessaly Server",
       "2.0", 5120, "\"C:\\Program Files\\Tessaly Server\\tsuninst.exe\"",
       "\"C:\\Program Files\\Tessaly Server\\tsuninst.exe\" -s -uninstall"},
      {"D:\\TS", 0x0001000C, 0, "D:\\TS", "1.12", 0, "\"D:\\TS\\tsuninst.exe\"",
       "\"D:\\TS\\tsuninst.exe\" -s -uninstall"},
      {"E:\\Big\\", 0x00030001, 0x50000000000ull, "E:\\Big", "3.1", 0xFFFFFFFFu, "\"E:\\Big\\tsuninst.exe\"",
       "\"E:\\Big\\tsuninst.exe\" -s -uninstall"},
  };
  for (const Case& c : cases) {
    const UninstallEntry e = instMakeUninstallEntry("Long Name", c.version, "Maker", c.dir, date, c.bytes);
    EXPECT_EQ(e.installLocation.view(), c.location) << c.dir;
    EXPECT_EQ(e.displayVersion.view(), c.version_text) << c.dir;
    EXPECT_EQ(e.estimatedSizeKb, c.kb) << c.dir;
    EXPECT_EQ(e.uninstallString.view(), c.uninstall) << c.dir;
    EXPECT_EQ(e.quietUninstallString.view(), c.quiet) << c.dir;
    // The date is written as year, month and day in eight digits.
    EXPECT_EQ(e.installDate.view(), "20260307");
    EXPECT_EQ(e.displayName.view(), "Long Name");
    EXPECT_EQ(e.publisher.view(), "Maker");
  }
}

TEST(UninstallEntry, IsWrittenAfterEveryStepThatCanFailButTheRecord) {
  // A failed installation leaves no new entry: after the entry only steps
  // that cannot end the installation, and the record, which always succeeds.
  const auto steps = instInstallSteps();
  // steps.size() stands for "not found", and the ASSERT below rejects it for the entry.
  std::size_t entry = steps.size(), uninstaller = steps.size(), registry = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].run == instWriteUninstallEntry) entry = i;
    if (steps[i].run == instWriteUninstaller) uninstaller = i;
    if (steps[i].run == instSetupRegKeysAndAccesses) registry = i;
  }
  ASSERT_LT(entry, steps.size());
  EXPECT_LT(registry, uninstaller);
  // The uninstaller is written just before the entry, and the registry step comes earlier still.
  EXPECT_EQ(uninstaller + 1, entry);
  // After the entry, each step is one that cannot end the installation, or the record.
  for (std::size_t i = entry + 1; i < steps.size(); ++i)
    EXPECT_TRUE(!steps[i].endsOnFailure || steps[i].run == instWriteInstRecord) << "step " << i;
}
