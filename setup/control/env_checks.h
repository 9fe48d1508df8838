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
