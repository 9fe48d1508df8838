// Package archive (.pkf): a flat sequence of file entries, each stored as
// LZO1X compressed (LZO1X-1, or LZO1X-999 when asked) or raw blocks of at
// most 16384 bytes with two checksums.
//
// Every operation reports failure as an English message formatted into the
// caller's buffer (truncated to its size; nothing written when it is null or
// the size is 0). The LZO library must have been initialised (lzo_init) once
// by the program before any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class PkfFile;

// Longest entry name; the name field holds it without a terminator.
inline constexpr std::size_t pkfNameMax = 260;
// Longest destination pkfExtractAll accepts.
inline constexpr std::size_t pkfDirMax = 520;
// Buffer for a joined output path (destination, separator, name, terminator).
inline constexpr std::size_t pkfPathMax = 780;

// Called with the archive's current read offset before each entry header and
// each block header is read (extraction), or with the count of source bytes
// consumed so far before each chunk is read and once at the end (creation).
using PkfProgressFn = void (*)(void* data, std::uint64_t offset);

// A double-NUL list: NUL-terminated strings ended by an empty string.
using PkfNameList = std::unique_ptr<char[]>;

// Extracts every entry into destDir (which must exist). Returns the full paths
// of the extracted files in archive order, or null on failure, in which case
// nothing that this call extracted is left behind.
PkfNameList pkfExtractAll(const char* archivePath, const char* destDir, char* msg,
                          std::size_t msgSize, PkfProgressFn progress = nullptr,
                          void* progressData = nullptr);

// Extracts the entry at the archive's current offset. Returns 1 with the
// output path in outPath, -1 at the clean end of the archive, 0 on failure
// (the entry's output removed). archivePath is used only in messages.
int pkfExtractFile(const char* archivePath, PkfFile& archive, const char* destDir,
                   char (&outPath)[pkfPathMax], char* msg, std::size_t msgSize,
                   PkfProgressFn progress = nullptr, void* progressData = nullptr);

// The entry names in archive order, or null on failure.
PkfNameList pkfList(const char* archivePath, char* msg, std::size_t msgSize);

// Reads the name of the entry at the current offset and skips the entry.
// Returns 1 with the name, -1 at the clean end, 0 on failure.
int pkfListNext(const char* archivePath, PkfFile& archive, char (&name)[pkfNameMax + 1],
                char* msg, std::size_t msgSize);

// How blocks are compressed: LZO1X-1 (fast), or LZO1X-999 (smaller, much
// slower to write; the same decompressor reads both).
enum class PkfMethod { fast, best };

struct PkfCreateOptions {
  PkfMethod method = PkfMethod::fast;
  // The archive header's time; the current system time when absent.
  std::optional<std::uint64_t> headerTime;
  // Record each source's last-write time as its creation time too. A creation
  // time is when the file was copied onto this machine, so it would make the
  // same inputs give different archives on each machine.
  bool lastWriteAsCreation = false;
};

// Creates archivePath anew from the files of the double-NUL list sourceFiles,
// in list order. On failure no archive is left. Returns 1 or 0.
int pkfCreate(const char* archivePath, const char* sourceFiles, char* msg,
              std::size_t msgSize, PkfProgressFn progress = nullptr,
              void* progressData = nullptr, const PkfCreateOptions& options = {});

// Appends one entry for sourcePath at the archive's current offset.
// Returns 1 or 0; on failure the archive holds a partial entry.
int pkfAddFile(const char* archivePath, PkfFile& archive, const char* sourcePath,
               char* msg, std::size_t msgSize, PkfProgressFn progress = nullptr,
               void* progressData = nullptr, const PkfCreateOptions& options = {});

// The archive checksum, continued from register value start over size bytes.
std::uint32_t pkfChecksum(std::uint32_t start, const void* data, std::size_t size);
