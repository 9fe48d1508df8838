// The checksum step is a linear map M of the register plus the byte: bit 31
// after the rotation is bit 4 before it, and the polynomial leaves bit 31
// clear, so   r' = M(r) ^ b   and over eight bytes
//   r8 = M^8(r) ^ sum M^(7-i)(b_i).
// Tables of M^8 for each register byte and of M^k for data bytes take eight
// bytes at once, with the data lookups off the register's chain.
#include <array>
#include <cstdint>

#include "pkf.h"
#include "pkf_checksum.h"

namespace {

constexpr std::uint32_t stepTimes(std::uint32_t r, int times) {
  for (int i = 0; i < times; ++i) r = pkfChecksumStep(r);
  return r;
}

using Table = std::array<std::uint32_t, 256>;

// Tables 0..3: M^8 of register byte j. Tables 4..10: M^k of a data byte, k = 1..7.
constexpr std::array<Table, 11> makeTables() {
  std::array<Table, 11> tables{};
  for (std::uint32_t x = 0; x < 256; ++x) {
    for (int j = 0; j < 4; ++j) tables[j][x] = stepTimes(x << (8 * j), 8);
    for (int k = 1; k <= 7; ++k) tables[3 + k][x] = stepTimes(x, k);
  }
  return tables;
}

constexpr std::array<Table, 11> tables = makeTables();

}  // namespace

std::uint32_t pkfChecksumTables(std::uint32_t r, const unsigned char* p, std::size_t size) {
  for (; size >= 8; size -= 8, p += 8) {
    r = tables[0][r & 0xff] ^ tables[1][(r >> 8) & 0xff] ^ tables[2][(r >> 16) & 0xff] ^
        tables[3][r >> 24] ^ tables[10][p[0]] ^ tables[9][p[1]] ^ tables[8][p[2]] ^
        tables[7][p[3]] ^ tables[6][p[4]] ^ tables[5][p[5]] ^ tables[4][p[6]] ^ p[7];
  }
  for (; size > 0; --size, ++p) r = pkfChecksumStep(r) ^ *p;
  return r;
}

std::uint32_t pkfChecksum(std::uint32_t start, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t r = start;
  std::size_t taken = size >= pkfChecksumRound ? pkfChecksumLanes(r, p, size) : 0;
  return pkfChecksumTables(r, p + taken, size - taken);
}
