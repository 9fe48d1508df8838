// Install steps that check the target drive and copy the chosen sections.
#pragma once

#include <cstdint>

struct SectionRecord;

// Kilobytes the installation needs on its drive: the package's files, counted
// whole however large, and room for what the installed programs make (less
// over a previous installation, which has made its own already).
std::uint64_t instNeededKb(std::uint64_t totalBytes, bool prevInstallFound);

int instCheckDiskSpace();
int instCreateInstDir();
int instCopyFiles();
int instCopySection(const SectionRecord& rec);
// Copies one file over its target, asking to retry while either is in use;
// shows its own failure.
bool instCopyOneFile(const char* source, const char* target);
