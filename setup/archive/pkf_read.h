// Steps shared by extraction and listing.
#pragma once

#include <cstdint>

#include "pkf_file.h"

// Who opens the archive: the two report a bad header in their own words.
enum class PkfOpenFor { extracting, listing };

// Opens an archive and checks its header, leaving the file at the first entry.
bool pkfOpenArchive(const char* archivePath, PkfFile& archive, PkfOpenFor purpose, char* msg,
                    std::size_t msgSize);

enum class PkfSkip { done, failed, pastEnd };

// Moves count bytes forward, refusing to move past the end of the file (a
// seek there would succeed and make a cut archive look complete).
PkfSkip pkfSkip(PkfFile& file, std::uint64_t count);
