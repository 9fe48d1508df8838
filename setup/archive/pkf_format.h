// Byte layout of the archive and the entry header, shared by the readers and
// the writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pkf.h"

inline constexpr std::uint32_t pkfHeaderWritten = 256;
inline constexpr std::uint32_t pkfHeaderMin = 8;
inline constexpr std::uint32_t pkfHeaderMax = 4096;
inline constexpr std::uint32_t pkfEntrySize = 512;
inline constexpr std::size_t pkfChunkSize = 16384;
inline constexpr std::size_t pkfBlockMax = 17152;
// Room for a decompressed block: a result beyond pkfChunkSize is refused.
inline constexpr std::size_t pkfUnpackRoom = 17154;
inline constexpr std::uint16_t pkfBlockPacked = 0x8000;
inline constexpr std::uint16_t pkfBlockLengthMask = 0x7fff;

inline constexpr std::array<unsigned char, 4> pkfArchiveMagic = {'T', 'S', 'P', 'K'};
inline constexpr std::array<unsigned char, 4> pkfEntryMagic = {'F', 'B', 'E', 'G'};

// Field offsets in the entry header.
inline constexpr std::size_t pkfEntryNameAt = 44;
inline constexpr std::size_t pkfEntryNameEnd = pkfEntryNameAt + pkfNameMax;

struct PkfEntry {
  std::uint32_t headerSize = pkfEntrySize;
  std::uint32_t fileSize = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t fileChecksum = 0;
  std::uint32_t storedChecksum = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t creationTime = 0;
  std::uint32_t attributes = 0;
  // NUL-terminated; a name of pkfNameMax characters fills the field.
  char name[pkfNameMax + 1] = {};
};

using PkfEntryBytes = std::array<unsigned char, pkfEntrySize>;

inline std::uint32_t pkfGet32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t pkfGet64(const unsigned char* p) {
  return static_cast<std::uint64_t>(pkfGet32(p)) | static_cast<std::uint64_t>(pkfGet32(p + 4)) << 32;
}

inline void pkfPut32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void pkfPut64(unsigned char* p, std::uint64_t v) {
  pkfPut32(p, static_cast<std::uint32_t>(v));
  pkfPut32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

bool pkfHasMagic(const unsigned char* p, const std::array<unsigned char, 4>& magic);

// The archive header as written.
std::array<unsigned char, pkfHeaderWritten> pkfEncodeArchiveHeader(std::uint64_t creationTime);

// The first 512 bytes of an entry header. Decoding takes the name up to its
// first NUL; the caller checks the magic and byte 304 itself.
PkfEntryBytes pkfEncodeEntry(const PkfEntry& entry);
PkfEntry pkfDecodeEntry(const PkfEntryBytes& bytes);
