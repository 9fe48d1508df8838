/*
 * Exercises the uninstall steps on a real scratch installation. The steps covered are file removal
 * from the installed script's [Files] list, names escaping the installation, locked files,
 * services, the registry value, Start Menu shortcuts, the whole uninstRun sequence and the wait on
 * running package processes. The Uninstall fixture builds an installation directory and a sibling
 * directory outside it in a TempDir, points ctx at them and at a per-process key under HKCU, and
 * deletes the services and key it made. StartMenu extends it with a shortcut group in the common
 * programs folder. BoxScript collects each box the code would show and answers it with the
 * scripted value.
 */
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/fs.h"
#include "base/pause.h"
#include "engine/install/services.h"
#include "engine/install/shortcuts.h"
#include "engine/phases.h"
#include "engine/uninstall/uninstall.h"
#include "win_test_util.h"

namespace {

// An installation in a directory of its own, its script, and its registry
// value below a key of the test's own (standing in for HKLM).
class Uninstall : public ::testing::Test {
 protected:
  // ctx.prevInstallDir keeps a trailing backslash and the script sits inside it as orvnserv.ini.
  // The registry key name carries the process id, so concurrent runs use different keys.
  void SetUp() override {
    resetForServices();
    inst_ = root_.path() + "\\inst";
    outside_ = root_.path() + "\\outside";
    CreateDirectoryA(inst_.c_str(), nullptr);
    CreateDirectoryA(outside_.c_str(), nullptr);
    ctx.prevInstallFound = true;
    ctx.prevInstallDir = inst_ + "\\";
    ctx.prevServerIni = inst_ + "\\orvnserv.ini";
    regKey_ = "Software\\UnitUninstall" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, regKey_.c_str(), &regRoot_), ERROR_SUCCESS);
    ctx.registryRoot = regRoot_;
    ctx.regValueName = "ServerPath";
  }
  // Services registered through service() are removed here even when a test stops midway. The
  // service manager and pause function are then reset for the next test.
  void TearDown() override {
    for (const std::string& name : services_) removeTestService(name.c_str());
    RegCloseKey(regRoot_);
    deleteKeyTree(HKEY_CURRENT_USER, regKey_);
    setupCloseServiceManager();
    setupSetPauseFunction(nullptr);
  }
  std::string in(const std::string& rel) const { return inst_ + "\\" + rel; }
  void script(const std::string& text) { writeFile(ctx.prevServerIni.c_str(), text); }
  // Creates each relative path below the installation, making parent directories first, with the
  // path itself as the content. For example, "bin\\b.dll" creates bin and then writes bin\\b.dll.
  void files(const std::vector<std::string>& rels) {
    for (const std::string& rel : rels) {
      const std::size_t slash = rel.rfind('\\');
      if (slash != std::string::npos) fsCreateSubPath(inst_.c_str(), rel.substr(0, slash).c_str(), nullptr);
      writeFile(in(rel), rel);
    }
  }
  // Writes the previous installation directory as the ServerPath string below the test's root,
  // counting the terminating NUL in the size.
  void registryValue() {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(regRoot_, "Software\\TessalyWorks", &key), ERROR_SUCCESS);
    RegSetValueExA(key, "ServerPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(ctx.prevInstallDir.c_str()),
                   static_cast<DWORD>(ctx.prevInstallDir.size() + 1));
    RegCloseKey(key);
  }
  // Returns false both when the key is missing and when only the value is.
  bool registryValueExists() {
    HKEY key;
    if (RegOpenKeyA(regRoot_, "Software\\TessalyWorks", &key) != ERROR_SUCCESS) return false;
    const bool found = RegQueryValueExA(key, "ServerPath", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }
  // Appends the process id to the base name and records it for TearDown.
  std::string service(const char* base) {
    services_.push_back(base + std::to_string(GetCurrentProcessId()));
    return services_.back();
  }

  TempDir root_{"uninst"};
  std::string inst_, outside_, regKey_;
  HKEY regRoot_ = nullptr;
  std::vector<std::string> services_;
};

const char kFilesScript[] =
    "[Files]\norvnserv.ini=orvnserv.ini\na.exe=a.exe\nb.dll=b.dll\ngone.txt=gone.txt\nro.txt=ro.txt\n"
    "Logs=Logs\nnoequals\n"
    "[b.dll]\nDir=\\bin\\\n[gone.txt]\nDir=docs\n[ro.txt]\nDir=docs\n[Logs]\nType=DIR\n";

TEST_F(Uninstall, ListedFilesGoTheRestStaysUnlessFullRemoval) {
  struct Case {
    bool removeEnabled, fullRemoval;
    bool listedGone, dataGone;
  } cases[] = {{true, false, true, false}, {true, true, true, true}, {false, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.removeEnabled ? "" : "-nr ") + (c.fullRemoval ? "full" : "normal"));
    script(kFilesScript);
    files({"a.exe", "bin\\b.dll", "docs\\ro.txt", "Logs\\server.log", "Config\\users.cfg", "user.dat"});
    // A read-only listed file must still be deleted.
    SetFileAttributesA(in("docs\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ctx.removeEnabled = c.removeEnabled;
    ctx.fullRemoval = c.fullRemoval;
    BoxScript boxes;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    // orvnserv.ini is listed in the script itself, so the script is among the files a removal
    // takes.
    for (const char* listed : {"a.exe", "bin\\b.dll", "docs\\ro.txt", "orvnserv.ini"})
      EXPECT_EQ(exists(in(listed)), !c.listedGone) << listed;
    // After a normal removal bin stays even though b.dll inside it was deleted.
    for (const char* data : {"Logs\\server.log", "Config\\users.cfg", "user.dat", "bin"})
      EXPECT_EQ(exists(in(data)), !c.dataGone) << data;
    EXPECT_EQ(exists(inst_), !c.dataGone);
    // Recreates the directory a full removal deleted, so the next case has one.
    CreateDirectoryA(inst_.c_str(), nullptr);
  }
  // A directory whose name begins with a dot stays, and so does the
  // installation directory that holds it: a full removal that leaves
  // anything behind says so and fails.
  script(kFilesScript);
  // .keep\\note.txt sits in a dot directory; data\\x.bin is unlisted data that a full removal
  // takes.
  files({"a.exe", ".keep\\note.txt", "data\\x.bin"});
  ctx.removeEnabled = true;
  ctx.fullRemoval = true;
  BoxScript boxes;
  EXPECT_EQ(uninstRemoveFiles(), 1);
  EXPECT_TRUE(exists(in(".keep\\note.txt")));
  EXPECT_FALSE(exists(in("data")));
  EXPECT_FALSE(exists(in("a.exe")));
  EXPECT_TRUE(boxes.shown().empty());
  // uninstCheckTreeGone reports the leftover installation directory in one box and returns 0.
  boxes.answer(IDOK);
  EXPECT_EQ(uninstCheckTreeGone(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text,
            "Not everything could be deleted: " + inst_ + " still holds files or directories.");
  // Nor can the scratch directory's own clean-up take it: a later run would
  // find it there.
  DeleteFileA(in(".keep\\note.txt").c_str());
  RemoveDirectoryA(in(".keep").c_str());
}

// Each case joins a name and a Dir that together lead outside the installation: parent references
// in the name or Dir, an absolute Dir, an absolute name, a UNC path, and a "..." component. The
// expected box path shows that one leading backslash of Dir is dropped, as "\\\\\\localhost"
// becomes "\\\\localhost".
TEST_F(Uninstall, NamesLeadingOutsideTheInstallationAreNeverDeleted) {
  const std::string victim = outside_ + "\\victim.txt";
  const std::string outsideAbsolute = outside_;
  struct Case {
    std::string name, dir, path;
  } cases[] = {
      {"..\\outside\\victim.txt", "", in("..\\outside\\victim.txt")},
      {"victim.txt", "..\\outside", in("..\\outside\\victim.txt")},
      {"victim.txt", "\\..\\outside", in("..\\outside\\victim.txt")},
      {"victim.txt", outsideAbsolute, in(outsideAbsolute + "\\victim.txt")},
      {victim, "", in(victim)},
      {"victim.txt", "\\\\\\localhost\\C$\\x", in("\\\\localhost\\C$\\x\\victim.txt")},
      {"victim.txt", "sub\\...\\..", in("sub\\...\\..\\victim.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.dir);
    writeFile(victim, "keep me");
    // The escaping entry sits between two ordinary ones. first.txt is deleted, then the refusal
    // with error 5 (access denied) stops the walk, so last.txt and the script remain.
    script("[Files]\nfirst.txt=first.txt\n" + c.name + "=Escape\nlast.txt=last.txt\n[Escape]\nDir=" + c.dir + "\n");
    files({"first.txt", "last.txt"});
    ctx.removeEnabled = true;
    ctx.fullRemoval = true;
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(uninstRemoveFiles(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot delete file '" + c.path + "' - error 5");
    EXPECT_EQ(boxes.shown()[0].caption, "Installation file removal");
    EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(exists(victim));
    EXPECT_FALSE(exists(in("first.txt")));
    EXPECT_TRUE(exists(in("last.txt")));
    EXPECT_TRUE(exists(ctx.prevServerIni.c_str()));
  }
}

// held.txt is opened with no sharing, so deleting it fails with error 32 (sharing violation). The
// box text and caption follow ctx.english.
TEST_F(Uninstall, AFileInUseStopsTheRemovalInBothLanguages) {
  for (bool english : {true, false}) {
    ctx.english = english;
    script("[Files]\nfirst.txt=first.txt\nheld.txt=held.txt\nlast.txt=last.txt\n");
    files({"first.txt", "held.txt", "last.txt"});
    HANDLE held = CreateFileA(in("held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(uninstRemoveFiles(), 0);
    // The handle is closed only after the call, so the file is held for the whole removal.
    CloseHandle(held);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, english ? "Cannot delete file '" + in("held.txt") + "' - error 32"
                                             : "Ошибка удаления файла " + in("held.txt") + " (32)");
    EXPECT_EQ(boxes.shown()[0].caption, english ? "Installation file removal" : "Удаление файлов установки");
    EXPECT_FALSE(exists(in("first.txt")));
    EXPECT_TRUE(exists(in("last.txt")));
    EXPECT_TRUE(exists(ctx.prevServerIni.c_str()));
  }
}

TEST_F(Uninstall, OnlyServicesOfTheInstallationAreStoppedThenRemoved) {
  // The installed script names the services; only those whose program lies
  // in the installation are the removal's. A foreign one (an edited script
  // naming a service of the system) is left alone, running.
  const std::string fixture = std::string(SETUP_TEST_FIXTURES_DIR) + "\\testsvc.exe";
  ASSERT_TRUE(CopyFileA(fixture.c_str(), in("testsvc.exe").c_str(), FALSE));
  const std::string running = service("UnRun"), stopped = service("UnStop"), missing = service("UnMissing"),
                    foreign = service("UnForeign");
  // Stop has no value and still names a service; Missing is never created; NoName has no Svc
  // section. Each service name carries the process id.
  script("[ISvcs]\nRun=1\nStop\nMissing=1\nNoName=1\nForeign=1\n"
         "[Svc.Run]\nn=" + running + "\n[Svc.Stop]\nn=" + stopped + "\n[Svc.Missing]\nn=" + missing +
         "\n[Svc.Foreign]\nn=" + foreign + "\n");
  const std::pair<std::string, std::string> images[] = {
      {running, "\"" + in("testsvc.exe") + "\""}, {stopped, in("testsvc.exe")}, {foreign, fixture}};
  // Both passes stop the installation's running service. Only with removal enabled are its
  // services deleted.
  for (bool removeEnabled : {false, true}) {
    SCOPED_TRACE(removeEnabled ? "normal" : "-nr");
    // Missing has no image entry, so it is never created and reads as not installed in every
    // check.
    for (const auto& [name, image] : images) {
      SC_HANDLE svc = CreateServiceA(ctx.serviceManager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      if (svc) CloseServiceHandle(svc);
    }
    // The foreign service is started too; it must still run after the stop and removal steps.
    ASSERT_EQ(setupStartSvcByName(running.c_str()), 1);
    ASSERT_EQ(setupStartSvcByName(foreign.c_str()), 1);
    ctx.removeEnabled = removeEnabled;
    BoxScript boxes;
    // A removal that ends before anything is deleted starts again what it
    // stopped.
    EXPECT_EQ(uninstStopServices(), 1);
    EXPECT_EQ(setupIsServiceRunning(running.c_str()), 0);
    // uninstRestartServices starts again what uninstStopServices stopped, leaving the service
    // running for the second stop.
    uninstRestartServices();
    EXPECT_EQ(setupIsServiceRunning(running.c_str()), 1);

    EXPECT_EQ(uninstStopServices(), 1);
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(setupIsServiceInstalled(running.c_str()), removeEnabled ? 0 : 1);
    EXPECT_EQ(setupIsServiceInstalled(stopped.c_str()), removeEnabled ? 0 : 1);
    // Under -nr the service stays installed but is left stopped.
    if (!removeEnabled) EXPECT_EQ(setupIsServiceRunning(running.c_str()), 0);
    EXPECT_EQ(setupIsServiceInstalled(missing.c_str()), 0);
    EXPECT_EQ(setupIsServiceInstalled(foreign.c_str()), 1);
    EXPECT_EQ(setupIsServiceRunning(foreign.c_str()), 1);
    // Stops the foreign service so the next pass starts it afresh and TearDown removes a stopped
    // service.
    setupStopService(foreign.c_str());
  }
}

TEST_F(Uninstall, RegistryValueGoesAMissingKeyOrValueIsReported) {
  {
    BoxScript boxes;
    boxes.answer(IDOK);
    // Before registryValue() the key is absent, so the call shows one box with error 2 (not
    // found).
    uninstCleanRegistry();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot open registry key HKLM\\Software\\TessalyWorks (2)");
    EXPECT_EQ(boxes.shown()[0].caption, "Start meny cleanup");
  }
  registryValue();
  // With removal disabled the value is left in place.
  ctx.removeEnabled = false;
  {
    BoxScript boxes;
    uninstCleanRegistry();
    EXPECT_TRUE(registryValueExists());
  }
  ctx.removeEnabled = true;
  {
    BoxScript boxes;
    uninstCleanRegistry();
    EXPECT_FALSE(registryValueExists());
    boxes.answer(IDOK);
    ctx.english = false;
    // The value is already gone, so this second call reports error 2 in Russian; the key itself is
    // not deleted.
    uninstCleanRegistry();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Невозможно удалить значение из реестра HKLM\\Software\\TessalyWorks\\ServerPath (2)");
    EXPECT_EQ(boxes.shown()[0].caption, "Очистка Старт-меню");
  }
  HKEY key;
  EXPECT_EQ(RegOpenKeyA(regRoot_, "Software\\TessalyWorks", &key), ERROR_SUCCESS);  // the key stays
  RegCloseKey(key);
}

TEST_F(Uninstall, TheWholeSequence) {
  // Cprt=1 in [Info] is what uninstRun stores as ctx.cprtIndex.
  script("[Info]\nCprt=1\n[Files]\na.exe=a.exe\n");
  files({"a.exe", "user.dat"});
  registryValue();
  // Declining full removal touches nothing and says nothing more.
  ctx.fullRemoval = true;
  {
    BoxScript boxes;
    // Answering IDNO to the full-removal warning makes uninstRun return 0 before deleting
    // anything.
    boxes.answer(IDNO);
    EXPECT_EQ(uninstRun(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "You are going to perform full romval of software along with user data and configuration. \n"
              "The whole directory " + inst_ + " will be deleted.\n"
              "If you didn't back up that data, it can be lost completely.\n\nProceed?");
    EXPECT_EQ(boxes.shown()[0].caption, "Attention!");
    EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(exists(in("a.exe")));
    EXPECT_TRUE(registryValueExists());
  }
  // A missing key is reported; the sequence still reaches its end.
  ctx.fullRemoval = false;
  // Deleting the Software subtree below the root makes the registry step fail with error 2 during
  // this run.
  deleteKeyTree(regRoot_, "Software");
  {
    BoxScript boxes;
    boxes.answer(IDOK);
    // A popup static window stands in for the status line, so the final text can be read back.
    HWND status = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ctx.statusText = status;
    EXPECT_EQ(uninstRun(), 1);
    char text[64] = {};
    GetWindowTextA(status, text, sizeof text);
    EXPECT_STREQ(text, "Uninstall done.");
    ctx.statusText = nullptr;
    DestroyWindow(status);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot open registry key HKLM\\Software\\TessalyWorks (2)");
    EXPECT_EQ(ctx.cprtIndex, 1u);
    EXPECT_FALSE(exists(in("a.exe")));
    EXPECT_FALSE(exists(ctx.prevServerIni.c_str()));
    // user.dat is unlisted and fullRemoval is off, so it survives while the listed file and the
    // script go.
    EXPECT_TRUE(exists(in("user.dat")));
  }
}

TEST_F(Uninstall, ProcessWaitAsksWhileThePackageRuns) {
  // While this named mutex is held, uninstWaitProcesses treats package processes as running and
  // asks; IDNO makes it return 0.
  HANDLE held = CreateMutexA(nullptr, FALSE, "TslyFtMtx$");
  BoxScript boxes;
  boxes.answer(IDNO);
  EXPECT_EQ(uninstWaitProcesses(), 0);
  CloseHandle(held);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text,
            "Some processes of the installation are still running!\nTerminate them and try again.\nPress <NO> to abort.");
  EXPECT_EQ(boxes.shown()[0].caption, "ATTENTION!");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
  // With the handle closed the call returns 1.
  EXPECT_EQ(uninstWaitProcesses(), 1);
}

// Adds COM initialisation, the common programs folder and a per-process group name. TearDown
// deletes the group tree before the base clean-up.
class StartMenu : public Uninstall {
 protected:
  void SetUp() override {
    Uninstall::SetUp();
    CoInitialize(nullptr);
    char programs[520];
    // programs_ and group_ are joined without a separator, so the folder path returned here must
    // end in a backslash.
    ASSERT_EQ(GetSpecialFolder(CSIDL_COMMON_PROGRAMS, programs), 1);
    programs_ = programs;
    group_ = "Unit Uninstall " + std::to_string(GetCurrentProcessId());
  }
  void TearDown() override {
    fsDeleteTree((programs_ + group_).c_str());
    Uninstall::TearDown();
  }
  void links(const std::vector<std::string>& rels) {
    for (const std::string& rel : rels) {
      // Creates the link's parent directories below the group, then writes a placeholder file.
      fsCreateSubPath(programs_.c_str(), (group_ + "\\" + rel).substr(0, (group_ + "\\" + rel).rfind('\\')).c_str(), nullptr);
      writeFile(programs_ + group_ + "\\" + rel, "link");
    }
  }
  // A "Start Menu" line per shortcut path (below the group unless rooted by
  // a leading "!"), all in the common programs menu.
  void menu(const std::vector<std::string>& paths, int folder = CSIDL_COMMON_PROGRAMS) {
    // The "noequals" line and the "nofolder" entry, whose section has no spf, must be skipped.
    // Paths are written without .lnk, while links() names the files with it.
    std::string s = "[Start Menu]\nnoequals\nn=nofolder\n", entries;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string entry = "e" + std::to_string(i);
      const std::string path = paths[i][0] == '!' ? paths[i].substr(1) : group_ + "\\" + paths[i];
      s += std::to_string(i) + "=" + entry + "\n";
      entries += "[" + entry + "]\nelnk0=" + path + "\nspf=" + std::to_string(folder) + "\nspf95=2\n";
    }
    script(s + entries + "[nofolder]\nelnk0=x\n");
  }
  // An empty rel tests the group directory itself.
  bool there(const std::string& rel) const { return exists(programs_ + group_ + (rel.empty() ? "" : "\\" + rel)); }
  std::string programs_, group_;
};

TEST_F(StartMenu, ShortcutsAndTheirDirectoryGo) {
  links({"A.lnk", "Tools\\B.lnk"});
  // Gone has no file. A, the last entry, lies directly in the group, so the group is the directory
  // the cleanup tries to remove.
  menu({"Tools\\B", "Gone", "A"});
  BoxScript boxes;
  // The group still holds the directory Tools: it cannot be removed.
  boxes.answer(IDOK);
  // The group still holds Tools, so removing it fails with error 145 (directory not empty) and the
  // call returns 0.
  EXPECT_EQ(uninstCleanStartMenu(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Error deleting Start Menu directory " + group_ + " (145)");
  EXPECT_EQ(boxes.shown()[0].caption, "Start meny cleanup");
  EXPECT_FALSE(there("A.lnk"));
  EXPECT_FALSE(there("Tools\\B.lnk"));
  RemoveDirectoryA((programs_ + group_ + "\\Tools").c_str());
  // On this second run the links and Tools are gone and the group is removed, with no further box.
  EXPECT_EQ(uninstCleanStartMenu(), 1);  // gone already counts as deleted
  EXPECT_FALSE(there(""));
  EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(StartMenu, OnlyTheLastShortcutsDirectoryIsRemovedAndOnlyInside) {
  links({"A.lnk"});
  const std::string outsideLink = "!" + group_ + "\\..\\..\\Escaped";
  // A is deleted. The escaping entry is refused with error 5 and reported, yet the call returns 1.
  // TopLevel is last and lies in no directory, so no directory is removed and the group stays.
  menu({"A", outsideLink, "!TopLevel"});
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(uninstCleanStartMenu(), 1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Error deleting Start Menu item " + outsideLink.substr(1) + " (5)");
  EXPECT_FALSE(there("A.lnk"));
  EXPECT_TRUE(there(""));  // the last shortcut lay in no directory
}

TEST_F(StartMenu, AnEditedFolderNumberDoesNotRedirectTheRemoval) {
  // The script says the shortcuts lie in the user's documents; the removal
  // still cleans only the programs menu of all users.
  char documents[520];
  ASSERT_EQ(GetSpecialFolder(CSIDL_PERSONAL, documents), 1);
  const std::string decoy = std::string(documents) + group_;
  CreateDirectoryA(decoy.c_str(), nullptr);
  writeFile(decoy + "\\A.lnk", "someone's own");
  links({"A.lnk"});
  // spf names the personal folder, but the removal cleans the common programs menu.
  menu({"A"}, CSIDL_PERSONAL);
  BoxScript boxes;
  EXPECT_EQ(uninstCleanStartMenu(), 1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(there("A.lnk"));
  EXPECT_TRUE(exists(decoy + "\\A.lnk"));
  fsDeleteTree(decoy.c_str());
}

TEST_F(StartMenu, WithoutRemovalOrOnANetworkTargetNothingIsDeleted) {
  links({"A.lnk"});
  menu({"A"});
  // In the first pass removal is disabled. In the second it is enabled but ctx.networkMode is set.
  // Neither pass deletes the link or shows a box.
  for (bool network : {false, true}) {
    ctx.removeEnabled = network;
    ctx.networkMode = network;
    BoxScript boxes;
    EXPECT_EQ(uninstCleanStartMenu(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(there("A.lnk"));
  }
}

}  // namespace
