/*
 * Builds packages with makePackage and runs the unpack steps on them. setupExtractSectionArchives
 * turns server.pkf in ctx.tempDir into per-section archives and deletes it. setupUnpackSections
 * then expands each section into a directory of the same name, lists them in ctx.sectionDirs and
 * loads the chosen installer script into ctx. The tests call the two steps in that order and check
 * section order, version parsing, language and 64-bit variants, the network-drive fallback, and
 * leftover directories that fail each step. They also cover where the package comes from and a few
 * fs helpers.
 */
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include "engine/package.h"
#include "box_script.h"
#include "context_reset.h"
#include "base/pause.h"
#include "base/fs.h"
#include "base/security.h"
#include "package_fixture.h"
#include "registry_root.h"

namespace {

// Keys ending in R hold the Russian variants. DefaultInstDir values start with ':' so a drive
// letter can be put in front, and the 64 variants serve 64-bit Windows.
const std::string kScript =
    "[Info]\nVersion=2.1\nBuildTime=2026-12-01\n"
    "[Cprt0]\n6=Cprt0\nProductLongName=Tessaly Server\nProductLongNameR=Сервер Тессали\n"
    "ProductName=TServer\nProductNameR=ТСервер\nE-mail=support@tessaly.example\n"
    "0DefaultInstDir=:\\Tessaly\n0DefaultInstDir64=:\\Tessaly64\n";

class Unpack : public ::testing::Test {
 protected:
  // lzo_init must succeed before any archive is packed or unpacked. ctx.tempDir is where
  // server.pkf and the section directories are placed.
  void SetUp() override {
    resetContext();
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    secBuildEveryonesSD();
    ctx.english = true;
    ctx.tempDir = temp_.path();
  }
  std::vector<std::string> sectionDirs() const {
    std::vector<std::string> dirs;
    // ctx.sectionDirs holds NUL-terminated strings ended by an empty one; the loop steps past each
    // terminator.
    for (const char* s = ctx.sectionDirs.get(); s && *s; s += std::strlen(s) + 1) dirs.push_back(s);
    return dirs;
  }
  bool makeServerPkf(const std::vector<FixtureSection>& sections) {
    return makePackage(work_.path(), temp_.path() + "\\server.pkf", sections);
  }
  TempDir temp_{"tmp"};
  TempDir work_{"work"};
};

TEST_F(Unpack, SectionsBecomeDirectoriesAndTheScriptIsRead) {
  // Main carries the script and tssupgr.dll, Data a 100000-byte file, and Empty no files, yet it
  // still becomes a directory.
  ASSERT_TRUE(makeServerPkf({{"Main", {{"orvnserv.ini", kScript}, {"tssupgr.dll", "lib"}, {"a.exe", "A"}}},
                             {"Data", {{"base.db", std::string(100000, 'd')}}},
                             {"Empty", {}}}));
  RecordingProgressBar bar;
  ctx.progressBar = bar.window();
  ASSERT_EQ(setupExtractSectionArchives(), 1);
  EXPECT_FALSE(exists(temp_.path() + "\\server.pkf"));
  // Progress positions are kept per phase; each must start at 0, end at 100 and never go back.
  const auto phase2 = bar.positions;
  bar.positions.clear();
  ASSERT_EQ(setupUnpackSections(), 1);
  const auto phase3 = bar.positions;

  const std::vector<std::string> expected = {temp_.path() + "\\Main", temp_.path() + "\\Data",
                                             temp_.path() + "\\Empty"};
  EXPECT_EQ(sectionDirs(), expected);
  EXPECT_TRUE(exists(temp_.path() + "\\Main\\a.exe"));
  EXPECT_TRUE(exists(temp_.path() + "\\Data\\base.db"));
  EXPECT_EQ(GetFileAttributesA((temp_.path() + "\\Empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // The $TMP$ scratch directory is gone after unpacking.
  EXPECT_FALSE(exists(temp_.path() + "\\$TMP$"));

  // Version 2.1 becomes 0x20001, with the major number in the high 16 bits and the minor in the
  // low.
  EXPECT_EQ(ctx.packageVersion, 0x20001u);
  EXPECT_EQ(ctx.setupScriptPath.view(), temp_.path() + "\\Main\\orvnserv.ini");
  EXPECT_STREQ(ctx.buildTime.c_str(), "2026-12-01");
  EXPECT_STREQ(ctx.productLongName.c_str(), "Tessaly Server");
  EXPECT_STREQ(ctx.productName.c_str(), "TServer");
  EXPECT_STREQ(ctx.supportEmail.c_str(), "support@tessaly.example");  // key case ignored
  char windir[MAX_PATH];
  GetWindowsDirectoryA(windir, MAX_PATH);
  // The ':' gets the Windows directory's drive letter, so a Windows directory on C gives
  // C:\\Tessaly.
  EXPECT_EQ(ctx.defaultInstallDir.view(), std::string(1, windir[0]) + ":\\Tessaly");
  EXPECT_EQ(ctx.upgradeLibPath.view(), temp_.path() + "\\Main\\tssupgr.dll");

  for (const auto* phase : {&phase2, &phase3}) {
    ASSERT_FALSE(phase->empty());
    EXPECT_EQ(phase->front(), 0);
    EXPECT_EQ(phase->back(), 100);
    EXPECT_TRUE(std::is_sorted(phase->begin(), phase->end()));
  }
}

TEST_F(Unpack, LaterValidScriptWinsAndAVersionWithoutPointIsNotTaken) {
  ctx.english = false;
  ctx.is64BitWindows = true;
  // Later's Version 3.0 replaces Main's script. 6= names the section holding the product names,
  // here [Info]. With Russian on 64-bit the key 0DefaultInstDir64r is used.
  const std::string second = "[Info]\nVersion=3.0\n[Cprt0]\n6=Info\n0DefaultInstDir64r=:\\Russian64\n";
  ASSERT_TRUE(makeServerPkf({{"Main", {{"orvnserv.ini", kScript}}},
                             {"Later", {{"orvnserv.ini", second}}},
                             {"Broken", {{"orvnserv.ini", "[Info]\nVersion=2\n"}, {"x.txt", "x"}}}}));
  ASSERT_EQ(setupExtractSectionArchives(), 1);
  ASSERT_EQ(setupUnpackSections(), 1);
  EXPECT_EQ(ctx.packageVersion, 0x30000u);
  EXPECT_EQ(ctx.setupScriptPath.view(), temp_.path() + "\\Later\\orvnserv.ini");
  EXPECT_TRUE(exists(temp_.path() + "\\Broken\\x.txt"));
  EXPECT_EQ(ctx.defaultInstallDir.view().substr(1), ":\\Russian64");
  EXPECT_TRUE(ctx.productName.empty());  // [Info] has no ProductNameR
  // No tssupgr.dll lies beside the chosen script.
  EXPECT_TRUE(ctx.upgradeLibPath.empty());
}

TEST_F(Unpack, RussianNamesAndTheNetworkDriveFallback) {
  ctx.english = false;
  ctx.networkMode = true;
  ctx.targetComputer = "\\\\PC1";
  // The target's Windows directory cannot be read, so one box is shown and the default directory
  // falls back to the target computer's c$ share.
  ScratchRegistryRoot target("unpack-target");  // its Windows directory cannot be read
  ctx.registryRoot = target.get();
  ASSERT_TRUE(makeServerPkf({{"Main", {{"orvnserv.ini", kScript}}}}));
  ASSERT_EQ(setupExtractSectionArchives(), 1);
  BoxScript boxes;
  boxes.answer(IDOK);
  ASSERT_EQ(setupUnpackSections(), 1);
  EXPECT_STREQ(ctx.productLongName.c_str(), "Сервер Тессали");
  EXPECT_STREQ(ctx.productName.c_str(), "ТСервер");
  EXPECT_STREQ(ctx.defaultInstallDir.c_str(), "\\\\PC1\\c$\\Tessaly");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text.rfind("setupNGetWindowsDirectory(): ", 0), 0u);
}

TEST_F(Unpack, LeftoverScratchDirectoryFailsTheFirstSection) {
  ASSERT_TRUE(makeServerPkf({{"Main", {{"orvnserv.ini", kScript}}}}));
  ASSERT_EQ(setupExtractSectionArchives(), 1);
  CreateDirectoryA((temp_.path() + "\\$TMP$").c_str(), nullptr);
  BoxScript boxes;
  boxes.answer(IDOK);
  // $TMP$ already exists, so creating it fails with error 183 and the step returns 0.
  EXPECT_EQ(setupUnpackSections(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "setupUnpackSections(): cannot create " + temp_.path() + "\\$TMP$ (183)!\n");
  EXPECT_TRUE(exists(temp_.path() + "\\Main"));  // the section archive is kept
}

TEST_F(Unpack, LeftoverSectionDirectoryFailsTheOuterExtraction) {
  ASSERT_TRUE(makeServerPkf({{"Main", {{"orvnserv.ini", kScript}}}, {"Data", {{"d", "d"}}}}));
  // A leftover Data directory makes extracting that section's archive fail. The message wraps the
  // detail in brackets, the package is kept and Main is not left behind.
  CreateDirectoryA((temp_.path() + "\\Data").c_str(), nullptr);
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(setupExtractSectionArchives(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  const std::string& text = boxes.shown()[0].text;
  EXPECT_EQ(text.rfind("Error extracting section files to " + temp_.path() +
                           ",\ncheck space on destination drive\n[",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Cannot create file"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "].");
  EXPECT_TRUE(exists(temp_.path() + "\\server.pkf"));
  EXPECT_FALSE(exists(temp_.path() + "\\Main"));  // nothing of the failed call is left
  EXPECT_EQ(boxes.shown()[0].caption, "Installation error (" + std::string(ctx.productLongName.c_str()) + ").");
}

// With no package resource, setupWritePackageFile returns the message and writes no file, and
// setupUnpackPackage shows it and returns 0.
TEST_F(Unpack, PackageFromTheResourceOrItsAbsence) {
  BoxScript boxes;
  boxes.answer(IDOK);
  // The unit-test binary carries no package.
  EXPECT_EQ(setupWritePackageFile(ctx.instance, (temp_.path() + "\\server.pkf").c_str()).view(),
            "Cannot find data resource!");
  EXPECT_EQ(setupUnpackPackage(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot find data resource!");
  EXPECT_FALSE(exists(temp_.path() + "\\server.pkf"));
}

TEST_F(Unpack, DeveloperShortcutTakesTheBuildDirectoryPackage) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string beside(exe);
  // orvnserv.ini beside the test executable names a build directory and the prefix demo. The
  // package is then copied from build\\_demo\\server.pkf, and the progress bar gets only a single
  // 0.
  beside = beside.substr(0, beside.rfind('\\') + 1) + "orvnserv.ini";
  const std::string build = work_.path() + "\\devbuild";
  CreateDirectoryA(build.c_str(), nullptr);
  CreateDirectoryA((build + "\\_demo").c_str(), nullptr);
  ASSERT_TRUE(makePackage(work_.path() + "\\stage", build + "\\_demo\\server.pkf",
                          {{"Main", {{"orvnserv.ini", kScript}}}}));
  writeFile(beside, "[Info]\nNewInstDir=" + build + "\n[Cprt0]\nSetupExePfx=demo\n");
  RecordingProgressBar bar;
  ctx.progressBar = bar.window();
  const std::string package = temp_.path() + "\\server.pkf";
  const FixedText<600> msg = setupWritePackageFile(ctx.instance, package.c_str());
  // The file is deleted right after the call, so no other test finds it.
  DeleteFileA(beside.c_str());
  EXPECT_TRUE(msg.empty()) << msg.c_str();  // the resource was not needed
  EXPECT_EQ(fsFileSize(package.c_str()), fsFileSize((build + "\\_demo\\server.pkf").c_str()));
  EXPECT_EQ(bar.positions, std::vector<int>{0});
}

TEST(FsUtilities, FileSizeMoveAndWaitGone) {
  TempDir dir("fsutil");
  const std::string file = dir.path() + "\\f.bin";
  writeFile(file, std::string(1234, 'x'));
  EXPECT_EQ(fsFileSize(file.c_str()), 1234);
  // fsFileSize gives -1 both for a directory and for a missing path.
  EXPECT_EQ(fsFileSize(dir.path().c_str()), -1);
  EXPECT_EQ(fsFileSize((dir.path() + "\\missing").c_str()), -1);
  EXPECT_EQ(fsMoveFile(file.c_str(), (dir.path() + "\\g.bin").c_str()), 1);
  // fsWaitGone returns 1 when the file is already gone, even with a zero wait, and 0 when it is
  // still there after 100 ms.
  EXPECT_EQ(fsWaitGone(file.c_str(), 0), 1);
  EXPECT_EQ(fsWaitGone((dir.path() + "\\g.bin").c_str(), 100), 0);
  CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
  // fsMoveFile moves a directory as well as a file.
  EXPECT_EQ(fsMoveFile((dir.path() + "\\sub").c_str(), (dir.path() + "\\moved").c_str()), 1);
  EXPECT_TRUE(exists(dir.path() + "\\moved"));
}

}  // namespace
