// What a directory listing (FindFirstFileA and friends) reports of an entry,
// read the same way wherever the installer lists a directory.
#pragma once

#include <windows.h>

#include <cstdint>

// The whole size of a listed file, 4 GiB and more included.
std::uint64_t fsEntrySize(const WIN32_FIND_DATAA& entry);

// Whether `name` matches `mask`, where "*" stands for any run of characters
// and "?" for one, letters compared without regard to case (ANSI code page).
// Only the name itself counts: a listing by mask also reports files whose
// generated 8.3 name matches ("*.prp" finds "notes.prproj" as NOTES~1.PRP).
bool fsNameMatches(const char* mask, const char* name);
