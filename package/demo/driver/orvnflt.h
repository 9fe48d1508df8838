// The server's kernel driver OrvnFlt as user programs see it.
#pragma once

#include <windows.h>
#include <winioctl.h>

// Device that the running driver offers to user programs.
inline constexpr char kOrvnFltDevice[] = "\\\\.\\OrvnFlt";

// Answers with the driver's identification text, NUL-terminated, such as
// "OrvnFlt 2.0 x86".
inline constexpr DWORD kIoctlOrvnFltIdentify =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
