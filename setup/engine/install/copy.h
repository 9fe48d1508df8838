// Install steps that check the target drive and make the installation directory
// (the copy itself is the file plan's).
#pragma once

#include <cstdint>

#include "base/text.h"

// Kilobytes the installation needs on its drive: the package's files, counted
// whole however large, and room for what the installed programs make (less
// over a previous installation, which has made its own already).
std::uint64_t instNeededKb(std::uint64_t totalBytes, bool prevInstallFound);

int instCheckDiskSpace();
// "\\computer\share\" of a UNC path, or the whole path when it has no
// backslash after the computer or the share name.
FixedText<520> instUncShareRoot(const char* path);
// A share is measured and tested at its root in local mode too: the first
// letter of \\computer\share names no drive.
bool instIsUncInstallDir();
int instCreateInstDir();
