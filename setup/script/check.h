// The check, before anything is copied, that the unpacked package holds every
// chosen section and every file the script lists for this product variant.
#pragma once

#include <cstdint>

int instCheckInstFiles();
// The entry of `sectionDirs` for section `name` (case ignored), or null.
const char* instFindSectionDir(const char* name);
std::uint64_t instSumDirFiles(const char* dir);
int instCheckListEntry(const char* line);
