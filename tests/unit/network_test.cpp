/*
 * Tests the network-setup path, where the installer works on another computer named in the shared
 * context. The target's Windows version, 64-bit flag and Windows directory are read from a scratch
 * registry root that the code reads as the target's. Each failure shows one box naming the target
 * or key and the Win32 error code. The NetworkTarget fixture resets the context and points it at
 * that root and "\\PC1". BoxScript records the boxes shown and answers them, and tests that need
 * another registry swap ctx.registryRoot themselves.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/pause.h"
#include "box_script.h"
#include "context_reset.h"
#include "control/env_checks.h"
#include "control/startup.h"
#include "engine/network/remote.h"
#include "engine/package.h"
#include "registry_root.h"
#include "win_test_util.h"

namespace {

// The key whose CurrentVersion, CurrentBuildNumber and SystemRoot values these tests write and the
// code under test reads.
constexpr const char* kVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";


class NetworkTarget : public ::testing::Test {
 protected:
  // The reset comes first so that no context from an earlier test leaks in, and the target
  // settings are made after it so that the reset cannot undo them.
  void SetUp() override {
    resetContext();
    ctx.english = true;
    ctx.networkMode = true;
    ctx.targetComputer = "\\\\PC1";
    ctx.registryRoot = target_.get();
  }
  // Members are built before SetUp runs, so target_.get() already names a live root there.
  ScratchRegistryRoot target_{"target"};
};

// --- the target's Windows -------------------------------------------------------

TEST(NetworkVersionWord, PackedAsWindowsPacksItForNT) {
  struct Case {
    unsigned major, minor, build;
    std::uint32_t word;
  };
  // The word holds the build in the high 16 bits, the minor version in bits 8–15 and the major in
  // the low byte: for 5.1.2600, 2600 is 0x0A28, giving 0x0A28 << 16 | 1 << 8 | 5 = 0x0A280105.
  const Case cases[] = {
      {5, 1, 2600, 0x0A280105u},
      {4, 0, 1381, 0x05650004u},
      {10, 0, 0xFFFF, 0x7FFF000Au},  // the build keeps 15 bits: bit 31 stays clear
      {6, 3, 9600, 0x25800306u},
  };
  for (const Case& c : cases) EXPECT_EQ(setupNVersionWord(c.major, c.minor, c.build), c.word) << c.major << "." << c.minor;
}

TEST_F(NetworkTarget, VersionAndSixtyFourBitsComeFromTheTargetsRegistry) {
  target_.set(kVersionKey, "CurrentVersion", "5.1");
  target_.set(kVersionKey, "CurrentBuildNumber", "2600");
  ASSERT_EQ(setupNGetWindowsVersion(), 1);
  EXPECT_EQ(ctx.osMajor, 5u);
  EXPECT_EQ(ctx.osMinor, 1u);
  EXPECT_EQ(ctx.osBuild, 2600u);
  EXPECT_EQ(ctx.osVersionWord >> 16, 2600u);
  EXPECT_EQ((ctx.osVersionWord >> 8) & 0xFF, 1u);
  EXPECT_EQ(ctx.osVersionWord & 0xFF, 5u);
  EXPECT_FALSE(ctx.is64BitWindows);

  // Only the key's presence under the target's Software changes, yet the second call now reports
  // 64-bit Windows.
  target_.createKey("Software\\WOW6432Node");
  ASSERT_EQ(setupNGetWindowsVersion(), 1);
  EXPECT_TRUE(ctx.is64BitWindows);  // whatever this computer is
}

TEST_F(NetworkTarget, UnreadableVersionsAreReportedWithTheirCodes) {
  struct Case {
    const char* version;  // nullptr: the value is missing
    const char* build;
    const char* message;
  };
  // Malformed strings (no dot, a non-numeric build) give 87, ERROR_INVALID_PARAMETER; a missing
  // value gives 2, ERROR_FILE_NOT_FOUND.
  const Case cases[] = {
      {"6", "7600", "Cannot query remote Windows NT version ( \\\\PC1, 87)!"},
      {"6.1", "build", "Cannot query remote Windows NT version ( \\\\PC1, 87)!"},
      {"6.1", nullptr, "Cannot query remote Windows NT version ( \\\\PC1, 2)!"},
      {nullptr, "7600", "Cannot query remote Windows NT version ( \\\\PC1, 2)!"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh root, so values written for one case cannot satisfy the next.
    ScratchRegistryRoot target("version");
    ctx.registryRoot = target.get();
    if (c.version) target.set(kVersionKey, "CurrentVersion", c.version);
    if (c.build) target.set(kVersionKey, "CurrentBuildNumber", c.build);
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(setupNGetWindowsVersion(), 0) << c.message;
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, c.message);
    EXPECT_EQ(boxes.shown()[0].caption, "Network setup");
    EXPECT_EQ(boxes.shown()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  }
  BoxScript boxes;
  boxes.answer(IDOK);
  // With the version key itself absent, the failure is reported when opening the key rather than
  // when querying it.
  ScratchRegistryRoot empty("empty");
  ctx.registryRoot = empty.get();
  EXPECT_EQ(setupNGetWindowsVersion(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text,
            "Cannot open remote registry key ( Software\\Microsoft\\Windows NT\\CurrentVersion, 2)!");
}

TEST_F(NetworkTarget, WindowsCheckJudgesTheTargetNotThisComputer) {
  // Version 3.51 is below NT 4.0, so the check fails even though ctx.isNT is set.
  target_.set(kVersionKey, "CurrentVersion", "3.51");
  target_.set(kVersionKey, "CurrentBuildNumber", "1057");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_FALSE(setupCheckWindows());
  EXPECT_TRUE(ctx.isNT);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Windows NT 4.0 or newer required for installation!");

  // Only the version is raised; the build read stays 1057.
  target_.set(kVersionKey, "CurrentVersion", "5.0");
  EXPECT_TRUE(setupCheckWindows());
  EXPECT_EQ(ctx.osMajor, 5u);
  EXPECT_EQ(ctx.osBuild, 1057u);
}

TEST_F(NetworkTarget, WindowsDirectoryPicksTheDefaultDriveOnTheTargetsShare) {
  target_.set(kVersionKey, "SystemRoot", "D:\\WINNT");
  char dir[260] = {};
  // 9 is the 8 characters of "D:\WINNT" plus the terminator, and it stays 9 when the buffer is too
  // small.
  EXPECT_EQ(setupNGetWindowsDirectory(dir, sizeof dir), 9u);
  EXPECT_STREQ(dir, "D:\\WINNT");
  char small[4] = {};
  EXPECT_EQ(setupNGetWindowsDirectory(small, sizeof small), 9u);  // cut, the length is the value's
  EXPECT_STREQ(small, "D:\\");

  TempDir section("net-script");
  writeFile(section.path() + "\\orvnserv.ini",
            "[Info]\nVersion=2.1\n[Cprt0]\n6=Cprt0\n0DefaultInstDir=:\\Tessaly\n0DefaultInstDir64=:\\Tessaly64\n");
  // The script's ":\Tessaly" is prefixed with the target's administrative share for the SystemRoot
  // drive, here D$.
  setupReadScriptInfo(section.path().c_str());
  EXPECT_STREQ(ctx.defaultInstallDir.c_str(), "\\\\PC1\\D$\\Tessaly");

  // Unreadable: its message, and drive C.
  ScratchRegistryRoot empty("nosystemroot");
  empty.createKey(kVersionKey);
  ctx.registryRoot = empty.get();
  BoxScript boxes;
  boxes.answer(IDOK);
  setupReadScriptInfo(section.path().c_str());
  // Without a readable SystemRoot, the share falls back to lowercase c$.
  EXPECT_STREQ(ctx.defaultInstallDir.c_str(), "\\\\PC1\\c$\\Tessaly");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot query remote Windows directory ( \\\\PC1, 2)!");
}

// --- choosing and reaching the target -------------------------------------------

TEST_F(NetworkTarget, NamedComputersGetTwoBackslashesAndOverlongNamesAreRefused) {
  struct Case {
    std::string arg;
    const char* target;  // nullptr: refused
  };
  // A target of "" means the expected name is the argument after "-ni" with "\\" put in front.
  const Case cases[] = {
      {"-niPC1", "\\\\PC1"},
      {"-ni\\\\PC1", "\\\\PC1"},
      {"-ni" + std::string(258, 'n'), nullptr},  // with its backslashes one more than the field holds
      {"-ni" + std::string(257, 'n'), ""},       // fits exactly
      {"-ni\\\\" + std::string(300, 'n'), nullptr},  // cut on the command line
  };
  for (const Case& c : cases) {
    resetContext();
    ctx.english = true;
    setupParseArg(c.arg.c_str());
    BoxScript boxes;
    if (!c.target) boxes.answer(IDOK);
    const int ok = setupNSelectComputer();
    SCOPED_TRACE(c.arg.substr(0, 20));
    if (!c.target) {
      EXPECT_EQ(ok, 0);
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text, "The computer name is too long!");
      // The refusal box has no owner window.
      EXPECT_EQ(boxes.shown()[0].owner, nullptr);
      EXPECT_EQ(boxes.shown()[0].caption, "Network setup");
      continue;
    }
    EXPECT_EQ(ok, 1);
    const std::string expected = *c.target ? c.target : "\\\\" + c.arg.substr(3);
    EXPECT_EQ(ctx.targetComputer.view(), expected);
  }
}

TEST_F(NetworkTarget, ThisComputerIsReachedUnderItsOwnName) {
  // This computer is reached through the same remote calls, and ctx.registryRoot is replaced by
  // the connected key, which the test closes.
  ctx.registryRoot = HKEY_LOCAL_MACHINE;
  ctx.targetComputer.format("\\\\%s", thisComputerName().c_str());
  ASSERT_EQ(setupNOpenServiceManager(), 1);
  EXPECT_TRUE(ctx.remoteServiceManager);
  ASSERT_EQ(setupNConnectRegistry(), 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(ctx.registryRoot, kVersionKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  RegCloseKey(ctx.registryRoot);
  ctx.remoteServiceManager.reset();
}

// 1060 is ERROR_SERVICE_DOES_NOT_EXIST. On failure, ctx.registryRoot is left as it was.
TEST_F(NetworkTarget, AnUnreachableRegistryWithoutItsServiceEndsWithTheServiceMessage) {
  ctx.targetComputer = "\\\\NOSUCHPC7";
  ctx.registryRoot = HKEY_LOCAL_MACHINE;
  ASSERT_EQ(setupNOpenServiceManager(), 1);
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(setupNConnectRegistry(), 0);
  EXPECT_EQ(ctx.registryRoot, HKEY_LOCAL_MACHINE);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot open remote Remote Registry Service ( \\\\NOSUCHPC7, 1060)!");
  ctx.remoteServiceManager.reset();
}

// No values are written to target_, so opening the version key fails as in the English case, but
// the text and caption come out in Russian.
TEST_F(NetworkTarget, RussianMessages) {
  ctx.english = false;
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(setupNGetWindowsVersion(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text,
            "Невозможно отрыть удаленный ключ реестра ( Software\\Microsoft\\Windows NT\\CurrentVersion, 2)!");
  EXPECT_EQ(boxes.shown()[0].caption, "Сетевая установка");
}

}  // namespace
