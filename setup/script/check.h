// The check, before anything is copied, that the package's listings hold every
// chosen section and every file the script lists for this product variant.
#pragma once

#include <cstdint>

struct PackageSection;

int instCheckInstFiles();
// The package's section named `name` (case ignored), or null.
const PackageSection* instFindSection(const char* name);
// The bytes of the section's files.
std::uint64_t instSumSectionFiles(const PackageSection& section);
int instCheckListEntry(const char* line);
