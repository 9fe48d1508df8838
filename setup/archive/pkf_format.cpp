/*
 * Encodes and decodes the archive header and the fixed 512-byte entry header, with every integer
 * stored little-endian through pkfPut32/64 and pkfGet32/64.
 */
#include "pkf_format.h"

#include <algorithm>
#include <cstring>

namespace {

std::size_t boundedLength(const char* text, std::size_t max) {
  // Stops at max when no NUL is found, so a full-length field is never read beyond.
  return static_cast<std::size_t>(std::find(text, text + max, '\0') - text);
}

}  // namespace

bool pkfHasMagic(const unsigned char* p, const std::array<unsigned char, 4>& magic) {
  // The caller must supply four readable bytes at p.
  return std::equal(magic.begin(), magic.end(), p);
}

std::array<unsigned char, pkfHeaderWritten> pkfEncodeArchiveHeader(std::uint64_t creationTime) {
  std::array<unsigned char, pkfHeaderWritten> bytes{};
  std::copy(pkfArchiveMagic.begin(), pkfArchiveMagic.end(), bytes.begin());
  // The header records its own size, 256, followed by the creation time; the remaining bytes stay
  // zero.
  pkfPut32(&bytes[4], pkfHeaderWritten);
  pkfPut64(&bytes[8], creationTime);
  return bytes;
}

PkfEntryBytes pkfEncodeEntry(const PkfEntry& entry) {
  PkfEntryBytes bytes{};
  std::copy(pkfEntryMagic.begin(), pkfEntryMagic.end(), bytes.begin());
  pkfPut32(&bytes[4], entry.headerSize);
  pkfPut32(&bytes[8], entry.fileSize);
  pkfPut32(&bytes[12], entry.storedSize);
  pkfPut32(&bytes[16], entry.fileChecksum);
  pkfPut32(&bytes[20], entry.storedChecksum);
  pkfPut64(&bytes[24], entry.lastWriteTime);
  pkfPut64(&bytes[32], entry.creationTime);
  pkfPut32(&bytes[40], entry.attributes);
  // At most pkfNameMax bytes are copied, and bytes{} leaves the byte at pkfEntryNameEnd zero,
  // which the reader requires.
  std::memcpy(&bytes[pkfEntryNameAt], entry.name, boundedLength(entry.name, pkfNameMax));
  return bytes;
}

PkfEntry pkfDecodeEntry(const PkfEntryBytes& bytes) {
  PkfEntry entry;
  entry.headerSize = pkfGet32(&bytes[4]);
  entry.fileSize = pkfGet32(&bytes[8]);
  entry.storedSize = pkfGet32(&bytes[12]);
  entry.fileChecksum = pkfGet32(&bytes[16]);
  entry.storedChecksum = pkfGet32(&bytes[20]);
  entry.lastWriteTime = pkfGet64(&bytes[24]);
  entry.creationTime = pkfGet64(&bytes[32]);
  entry.attributes = pkfGet32(&bytes[40]);
  const auto* name = reinterpret_cast<const char*>(&bytes[pkfEntryNameAt]);
  // entry.name starts all zero and holds pkfNameMax + 1 bytes, so the copy stays NUL-terminated.
  std::memcpy(entry.name, name, boundedLength(name, pkfNameMax));
  return entry;
}
