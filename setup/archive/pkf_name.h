// Entry names: what may become a file in the destination directory.
#pragma once

#include <cstddef>

// True for a plain file name that cannot reach outside the directory it is
// joined to, name a device, or be changed by Windows on creation.
bool pkfIsSafeName(const char* name);

// The part of a source path after its last directory separator.
const char* pkfBaseName(const char* path);
