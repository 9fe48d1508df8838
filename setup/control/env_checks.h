// Checks of the machine made by the start-up sequence.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

bool setupCheckScreen();
bool setupCheckWindows();
bool setupIsWow64();
bool setupLzInit();
bool setupCheckAdmin();
bool IsAdminsToken(HANDLE token);
bool setupPrepareTempDir();
// Makes `dir` afresh with saAdminsOnly: an existing directory is emptied
// first (no link followed); a file, junction or link of that name, or what
// cannot be emptied, fails it.
bool setupMakeOwnDirectory(const char* dir);

// The pieces of the checks that decide, apart from the calls that feed them.
bool setupScreenIsEnough(int width, int height);
struct DriveCandidate {
  char root[4];  // "C:\"
  UINT type;     // GetDriveType
  std::uint32_t freeKb;
};
// Index of the fixed drive with the most free space (earliest on ties, never
// one with 0 KiB free), or -1.
int setupPickTempDrive(std::span<const DriveCandidate> drives);
// The same, but a fixed drive named `preferred` (its letter, any case) wins:
// the uninstaller moves its own running file into the temporary directory,
// which works only on the drive it lies on. 0: no preference.
int setupPickTempDrive(std::span<const DriveCandidate> drives, char preferred);

// What the administrator check reads from a token besides its groups, on a
// local Windows 6 or later (checked); otherwise the Administrators group
// alone decides.
struct AdminTokenLevel {
  bool checked = false;
  DWORD integrityRid = 0;   // TokenIntegrityLevel's S-1-16-x, 0 when not told
  DWORD elevationType = 0;  // TokenElevationType, 0 when not told
};
// Whether a token with these groups is an administrator's with the rights at
// hand: in Administrators, and when checked the high or a higher mandatory
// level, from the groups or from integrityRid, on a token that is not the
// limited one.
bool setupAdminTokenDecides(std::span<const SID_AND_ATTRIBUTES> groups, const AdminTokenLevel& level);
