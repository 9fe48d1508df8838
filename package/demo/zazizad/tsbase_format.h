// On-disk format of the server's subscriber database "tsbase.dat" and its
// index "tsbase.idx". Shared by the engine (zazizad.dll) and the build-time
// generator of the initial database, so it uses fixed-width types only and is
// laid out little-endian, as both the build host and Windows are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsbase {

inline constexpr char kMagic[8] = {'T', 'S', 'B', 'A', 'S', 'E', '\x1a', '\0'};
inline constexpr char kIndexMagic[8] = {'T', 'S', 'I', 'N', 'D', 'E', 'X', '\0'};
inline constexpr std::uint32_t kFormat = 2;

struct Header {
  char magic[8];
  std::uint32_t format;
  std::uint32_t recordSize;
  std::uint32_t recordCount;
  std::uint32_t recordsCrc;  // CRC-32 of every record, in file order
  std::uint32_t createdDay;  // days since 01.01.2000
  char reserved[36];
};
static_assert(sizeof(Header) == 64);

struct Record {
  std::uint32_t id;
  std::uint32_t flags;  // bit 0 active, bit 1 blocked, bit 2 corporate
  std::int64_t balanceCents;
  std::uint32_t openedDay;
  std::uint32_t tariff;
  char name[48];
  char city[32];
  char phone[20];
  char note[120];
  char reserved[12];
};
static_assert(sizeof(Record) == 256);

// The index: the header, then one entry per record sorted by name hash.
struct IndexEntry {
  std::uint32_t nameHash;
  std::uint32_t recordNo;
};
static_assert(sizeof(IndexEntry) == 8);

struct IndexHeader {
  char magic[8];
  std::uint32_t entryCount;
  std::uint32_t baseCrc;  // recordsCrc of the database it indexes
};
static_assert(sizeof(IndexHeader) == 16);

// CRC-32 (IEEE 802.3, reflected), continued from `crc` over `n` bytes.
inline std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t n) {
  static constexpr auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// FNV-1a over a NUL-terminated field: the index key of a name.
inline std::uint32_t nameHash(const char* s, std::size_t max) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < max && s[i]; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
  return h;
}

}  // namespace tsbase
