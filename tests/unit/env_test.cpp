/*
 * Unit tests for the installer's environment checks, each run against the real system: the screen
 * and free-space rules, the temporary-drive choice, the named mutex and event that show whether
 * the package or another setup is running, the version word, and the administrator decision on a
 * token's groups. The tests that touch shared context use the Env fixture, which clears it first.
 * The pure decision helpers are driven by case tables. The running-event test depends on call
 * order, because each call sees the handle the previous one left in the context.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "control/env_checks.h"
#include "engine/install/services.h"
#include "control/startup.h"
#include "base/fs.h"
#include "base/security.h"

namespace {

// Clears the shared context and builds the everyone security descriptor that the directory-making
// helpers need; a failed build stops the test before its body runs.
class Env : public ::testing::Test {
 protected:
  void SetUp() override {
    resetContext();
    ASSERT_TRUE(secBuildEveryonesSD());
  }
};

// Both sides must reach the minimum on their own: one pixel short on either side fails, and
// anything larger passes.
TEST(ScreenRule, AtLeast800By600) {
  EXPECT_TRUE(setupScreenIsEnough(800, 600));
  EXPECT_TRUE(setupScreenIsEnough(1920, 1080));
  EXPECT_FALSE(setupScreenIsEnough(799, 600));
  EXPECT_FALSE(setupScreenIsEnough(800, 599));
}

// Conversion divides by 1024 and drops the rest (1023 bytes give 0 KiB), then saturates at the
// 32-bit maximum: 5 TiB is 5·2^30 KiB, above 0xFFFFFFFF, so it is clamped.
TEST(FreeSpace, KibibytesCutTo32Bits) {
  EXPECT_EQ(setupBytesToKb(0), 0u);
  EXPECT_EQ(setupBytesToKb(1023), 0u);
  EXPECT_EQ(setupBytesToKb(2048), 2u);
  EXPECT_EQ(setupBytesToKb(0xFFFFFFFFull * 1024), 0xFFFFFFFFu);
  EXPECT_EQ(setupBytesToKb(5ull << 40), 0xFFFFFFFFu);  // 5 TiB
  // An unknown root reads as no space rather than as an error; C: is assumed to exist on the test
  // machine.
  EXPECT_EQ(setupGetFreeKb("Q:\\"), 0u);              // no such drive
  EXPECT_GT(setupGetFreeKb("C:\\"), 0u);
}

// Each case gives the index of the drive expected, or -1 for none; only fixed drives with non-zero
// free KiB count, and a tie does not displace the earlier one.
TEST(TempDrive, FixedDiskWithMostFreeSpace) {
  struct Case {
    const char* name;
    std::vector<DriveCandidate> drives;
    int expected;
  } cases[] = {
      {"most free wins", {{"A:\\", DRIVE_REMOVABLE, 0}, {"C:\\", DRIVE_FIXED, 10}, {"D:\\", DRIVE_FIXED, 20}}, 2},
      {"tie keeps the earlier", {{"C:\\", DRIVE_FIXED, 20}, {"D:\\", DRIVE_FIXED, 20}}, 0},
      {"0 KiB never chosen", {{"C:\\", DRIVE_FIXED, 0}}, -1},
      {"only removable and network", {{"A:\\", DRIVE_REMOVABLE, 0}, {"N:\\", DRIVE_REMOTE, 0}}, -1},
      {"more than 4 TiB counts as the maximum",
       {{"C:\\", DRIVE_FIXED, 0xFFFFFFFFu}, {"D:\\", DRIVE_FIXED, 0xFFFFFFFFu}}, 0},
      {"network drive with space ignored", {{"N:\\", DRIVE_REMOTE, 99}, {"C:\\", DRIVE_FIXED, 1}}, 1},
      {"none", {}, -1},
  };
  // The case name is streamed so that a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(setupPickTempDrive(c.drives), c.expected) << c.name;
}

// A preferred letter is compared without regard to case and wins only when it names a fixed drive
// in the list; 'c' picks C: although D: has more space, while a remote 'N', an absent 'Q' or 0
// falls back to the most free, index 1.
TEST(TempDrive, TheUninstallersOwnFixedDriveWins) {
  const std::vector<DriveCandidate> drives = {
      {"C:\\", DRIVE_FIXED, 10}, {"D:\\", DRIVE_FIXED, 20}, {"N:\\", DRIVE_REMOTE, 99}};
  struct Case {
    char preferred;
    int expected;
  } cases[] = {{'c', 0}, {'C', 0}, {'D', 1}, {'N', 1}, {'Q', 1}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(setupPickTempDrive(drives, c.preferred), c.expected) << c.preferred;
}

// The directory goes at the root of the fixed disk chosen above and is created on disk as well as
// recorded in the context.
TEST_F(Env, TemporaryDirectoryOnTheFixedDisk) {
  // The test prefix has C: as its only fixed disk.
  ASSERT_TRUE(setupPrepareTempDir());
  EXPECT_STREQ(ctx.tempDir.c_str(), "C:\\$TSSRVS$.TMP");
  EXPECT_NE(GetFileAttributesA("C:\\$TSSRVS$.TMP"), INVALID_FILE_ATTRIBUTES);
  // Removed so that the next run finds no directory left from this one.
  RemoveDirectoryA("C:\\$TSSRVS$.TMP");
}

// Idleness means no mutex of that name exists; the mutex this test creates makes the package busy,
// and closing its only handle frees the name again.
TEST_F(Env, PackageIdleUnlessItsMutexIsHeld) {
  EXPECT_TRUE(setupIsPackageIdle());
  HANDLE held = CreateMutexA(nullptr, FALSE, "TslyFtMtx$");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(setupIsPackageIdle());
  CloseHandle(held);
  EXPECT_TRUE(setupIsPackageIdle());
}

// The first call creates the named event and keeps its handle in ctx.runningEvent; while that
// handle is open, every further call is refused, and no message box is shown either way.
TEST_F(Env, RunningEventIsHeldForTheWholeRunAndRefusesEveryOtherTaker) {
  BoxScript boxes;  // no box is expected in any case
  EXPECT_EQ(setupCreateRunningEvent(), 0);
  // Held by this run now: another taker is refused, an unattended one with
  // the status of "another installation is in progress".
  struct Case {
    bool silent;
    int refusal;
  } cases[] = {{false, 104}, {true, 1618}};
  for (const Case& c : cases) {
    // The refusal code depends only on the silent flag: 104 when interactive, 1618 when
    // unattended.
    ctx.silent = c.silent;
    EXPECT_EQ(setupCreateRunningEvent(), c.refusal) << c.silent;
  }
  ctx.silent = false;
  // Resetting closes the handle, so the named event disappears and a new run can create it.
  ctx.runningEvent.reset();  // the exit lets it go
  EXPECT_EQ(setupCreateRunningEvent(), 0);
  ctx.runningEvent.reset();
  // An event of that name held by someone else is refused the same way, and the context must not
  // keep a handle to it.
  HANDLE held = CreateEventA(nullptr, FALSE, FALSE, "TsServerSetupRunning");
  EXPECT_EQ(setupCreateRunningEvent(), 104);
  EXPECT_FALSE(ctx.runningEvent);
  CloseHandle(held);
  EXPECT_TRUE(boxes.shown().empty());
}

// Per the GetVersion layout, the low word carries the major version in its low byte and the minor
// in its high byte, bit 31 is clear on NT, and the build is taken from the high word only on NT.
TEST_F(Env, WindowsVersionFieldsFromTheVersionWord) {
  const DWORD v = GetVersion();
  ASSERT_TRUE(setupCheckWindows());
  EXPECT_EQ(ctx.osMajor, LOBYTE(LOWORD(v)));
  EXPECT_EQ(ctx.osMinor, HIBYTE(LOWORD(v)));
  EXPECT_EQ(ctx.isNT, !(v & 0x80000000u));
  EXPECT_EQ(ctx.osBuild, ctx.isNT ? HIWORD(v) : 0u);
}

// Fills the version fields first, as at startup; the test expects its runner to be an
// administrator.
TEST_F(Env, AdministratorPassesWithoutAMessage) {
  BoxScript boxes;
  ASSERT_TRUE(setupCheckWindows());
  EXPECT_TRUE(setupCheckAdmin());
  EXPECT_TRUE(boxes.shown().empty());
}

// The administrator decision on the groups of a token and what else the
// token tells: the mandatory level from Windows 6 on, in either place.
TEST(AdminDecision, AdministratorsAndTheHighLevelFromEitherSource) {
  // Labels use authority 16 with one RID: 0x2000 medium, 0x3000 high, 0x4000 system; the built-in
  // Administrators and Users aliases are the plain groups.
  SecSid admins, users, medium, high, system;
  ASSERT_TRUE(secBuildSid(admins, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
  ASSERT_TRUE(secBuildSid(users, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
  ASSERT_TRUE(secBuildSid(medium, {{0, 0, 0, 0, 0, 16}}, {0x2000}));
  ASSERT_TRUE(secBuildSid(high, {{0, 0, 0, 0, 0, 16}}, {0x3000}));
  ASSERT_TRUE(secBuildSid(system, {{0, 0, 0, 0, 0, 16}}, {0x4000}));
  // The attributes of an ordinary enabled group, and those of an integrity label entry.
  const DWORD group = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY;
  const DWORD label = SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED;
  // The entries point into the SecSid buffers, so those objects must outlive the vectors built
  // from them.
  auto entry = [](SecSid& sid, DWORD attributes) { return SID_AND_ATTRIBUTES{sid.get(), attributes}; };
  const std::vector<SID_AND_ATTRIBUTES> adminHigh{entry(users, group), entry(admins, group), entry(high, label)};
  const std::vector<SID_AND_ATTRIBUTES> adminSystem{entry(admins, group), entry(system, label)};
  const std::vector<SID_AND_ATTRIBUTES> adminMedium{entry(users, group), entry(admins, group), entry(medium, label)};
  const std::vector<SID_AND_ATTRIBUTES> adminNoLabel{entry(users, group), entry(admins, group)};
  const std::vector<SID_AND_ATTRIBUTES> userHigh{entry(users, group), entry(high, label)};
  const std::vector<SID_AND_ATTRIBUTES> userOnly{entry(users, group)};
  // Elevation type values: default, full and limited.
  constexpr DWORD kDefault = 1, kFull = 2, kLimited = 3;

  // Each level is {Windows 6 or later, level told through TokenIntegrityLevel, elevation type}.
  // Below Windows 6 only membership in Administrators decides. From Windows 6 on the token must
  // also be an admin, must not be limited, and must show at least 0x3000 among its groups or
  // through the separate level; 0x2FFF fails.
  struct Case {
    const char* name;
    const std::vector<SID_AND_ATTRIBUTES>* groups;
    AdminTokenLevel level;
    bool admin;
  } cases[] = {
      {"Windows 6: admin, high level among the groups", &adminHigh, {true, 0, kFull}, true},
      {"Windows 6: admin, high level only through TokenIntegrityLevel (Wine)", &adminNoLabel,
       {true, 0x3000, kFull}, true},
      {"Windows 6: admin, system level among the groups", &adminSystem, {true, 0, kDefault}, true},
      {"Windows 6: admin, system level through TokenIntegrityLevel", &adminNoLabel, {true, 0x4000, 0}, true},
      {"Windows 6: admin, medium level in both places", &adminMedium, {true, 0x2000, kLimited}, false},
      {"Windows 6: admin, medium level among the groups, nothing told besides", &adminMedium, {true, 0, 0}, false},
      {"Windows 6: admin, no level anywhere", &adminNoLabel, {true, 0, kFull}, false},
      {"Windows 6: admin, just below high", &adminNoLabel, {true, 0x2FFF, kFull}, false},
      {"Windows 6: the limited token of an admin claiming high (Wine)", &adminNoLabel, {true, 0x3000, kLimited}, false},
      {"Windows 6: the limited token with high among the groups", &adminHigh, {true, 0, kLimited}, false},
      {"Windows 6: not an admin, high level among the groups", &userHigh, {true, 0x3000, kDefault}, false},
      {"Windows 6: not an admin, no level", &userOnly, {true, 0, kDefault}, false},
      {"below Windows 6: admin without any level", &adminNoLabel, {false, 0, 0}, true},
      {"below Windows 6: admin with a medium label", &adminMedium, {false, 0x2000, 0}, true},
      {"below Windows 6: not an admin", &userOnly, {false, 0, 0}, false},
      {"below Windows 6: not an admin, high level", &userHigh, {false, 0x3000, 0}, false},
  };
  // The pointer in each case dereferences one of the vectors above, which all live until the loop
  // ends.
  for (const Case& c : cases) EXPECT_EQ(setupAdminTokenDecides(*c.groups, c.level), c.admin) << c.name;
}

// Only checks that compression setup reports success.
TEST_F(Env, LzoInitialises) { EXPECT_TRUE(setupLzInit()); }

}  // namespace
