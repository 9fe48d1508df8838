// Steps shared by extraction and listing.
#pragma once

#include <cstdint>

#include "pkf_file.h"

// Opens an archive and checks its header, leaving the file at the first entry.
// A bad header is reported as "Wrong file format[formatCode] (%s)".
bool pkfOpenArchive(const char* archivePath, PkfFile& archive, int formatCode, char* msg,
                    std::size_t msgSize);

enum class PkfSkip { done, failed, pastEnd };

// Moves count bytes forward, refusing to move past the end of the file (a
// seek there would succeed and make a cut archive look complete).
PkfSkip pkfSkip(PkfFile& file, std::uint64_t count);
