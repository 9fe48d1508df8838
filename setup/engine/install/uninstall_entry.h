// The install steps that make the installation a good citizen of Windows:
// the uninstaller left in the installation directory, and the entry in
// Windows' list of installed programs that fleet tools read too.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/text.h"

// The values of the entry, formatted from what the installation knows; the
// paths are the target's own (local) ones.
struct UninstallEntry {
  FixedText<256> displayName;
  FixedText<16> displayVersion;        // "major.minor"
  FixedText<256> publisher;
  FixedText<520> installLocation;      // no trailing backslash
  FixedText<16> installDate;           // YYYYMMDD
  DWORD estimatedSizeKb = 0;
  FixedText<540> displayIcon;          // the uninstaller, unquoted
  FixedText<540> uninstallString;      // the uninstaller, quoted: the wizard's road
  FixedText<560> quietUninstallString; // the same with "-s -uninstall"
};
UninstallEntry instMakeUninstallEntry(const char* displayName, std::uint32_t version, const char* publisher,
                                      const char* localDir, const SYSTEMTIME& date, std::uint64_t bytes);

// The publisher the package names among its texts ("Publisher"), else the maker.
const char* instPublisher();

// Install step: the running program, without its package and marked as the
// uninstaller, becomes kUninstallerName in the installation directory.
int instWriteUninstaller();
// Install step: the entry in Windows' list of installed programs. Runs last
// among the steps that can fail, so that a failed installation leaves no new
// entry; the entry's own failure removes what it wrote of a new one.
int instWriteUninstallEntry();
