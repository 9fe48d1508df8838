// The checksum of a round of 16 x 128 bytes as sixteen lanes of 128 bytes,
// each stepped byte by byte in a 32-bit slot of two AVX2 registers, then
// joined: checksum(A B) = M^|B|(checksum(A)) ^ checksum-from-zero(B).
// Only 64-bit x86 builds carry it; elsewhere the tables do all the work.
#include "pkf_checksum.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <array>
#include <immintrin.h>

namespace {

// constexpr, so the shift tables below are built at compile time.
constexpr std::uint32_t stepTimes(std::uint32_t r, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) r = pkfChecksumStep(r);
  return r;
}

// M^lane of each register byte.
using ShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;

// M is linear over XOR, so M^128 of a register is the XOR of M^128 applied to each of its four
// bytes in place; four tables of 256 cover every register.
constexpr ShiftTables makeShiftTables() {
  ShiftTables tables{};
  for (std::uint32_t x = 0; x < 256; ++x)
    for (int j = 0; j < 4; ++j) tables[j][x] = stepTimes(x << (8 * j), pkfChecksumLane);
  return tables;
}

constexpr ShiftTables shiftTables = makeShiftTables();

// Advances a checksum past 128 bytes of zeros, the M^|B| the join needs when B is one 128-byte
// lane.
std::uint32_t shiftLane(std::uint32_t r) {
  return shiftTables[0][r & 0xff] ^ shiftTables[1][(r >> 8) & 0xff] ^
         shiftTables[2][(r >> 16) & 0xff] ^ shiftTables[3][r >> 24];
}

// One step in each of eight 32-bit slots: the rotation is built from two shifts, and an arithmetic
// shift of the rotated bit 31 gives an all-ones or all-zeros mask that selects the polynomial, as
// pkfChecksumStep does.
__attribute__((target("avx2"))) __m256i stepLanes(__m256i r, __m256i bytes) {
  const __m256i polynomial = _mm256_set1_epi32(static_cast<int>(pkfChecksumPolynomial));
  __m256i rotated = _mm256_or_si256(_mm256_srli_epi32(r, 5), _mm256_slli_epi32(r, 27));
  __m256i feedback = _mm256_and_si256(_mm256_srai_epi32(rotated, 31), polynomial);
  return _mm256_xor_si256(_mm256_xor_si256(rotated, bytes), feedback);
}

__attribute__((target("avx2"))) std::size_t lanesAvx2(std::uint32_t& r, const unsigned char* p,
                                                       std::size_t size) {
  constexpr int lane = static_cast<int>(pkfChecksumLane);
  // Byte offsets of lanes 0 to 7 within a round (0, 128, ..., 896); high holds lanes 8 to 15 (1024
  // to 1920).
  const __m256i low = _mm256_setr_epi32(0, lane, 2 * lane, 3 * lane, 4 * lane, 5 * lane,
                                        6 * lane, 7 * lane);
  const __m256i high = _mm256_add_epi32(low, _mm256_set1_epi32(8 * lane));
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  std::size_t taken = 0;
  for (; size - taken >= pkfChecksumRound; taken += pkfChecksumRound) {
    const unsigned char* round = p + taken;
    // Only lane 0 continues from r; every other lane starts from zero, so it holds the
    // checksum-from-zero of its 128 bytes.
    __m256i a = _mm256_setr_epi32(static_cast<int>(r), 0, 0, 0, 0, 0, 0, 0);
    __m256i b = _mm256_setzero_si256();
    for (int at = 0; at < lane; at += 4) {
      // Four bytes of each lane per load.
      const auto* base = reinterpret_cast<const int*>(round + at);
      // Each gather loads four bytes at offset at of each lane; x86 is little-endian, so masking
      // the low byte and shifting right by 8 gives them in memory order.
      __m256i wordsA = _mm256_i32gather_epi32(base, low, 1);
      __m256i wordsB = _mm256_i32gather_epi32(base, high, 1);
      for (int k = 0; k < 4; ++k) {
        a = stepLanes(a, _mm256_and_si256(wordsA, byteMask));
        b = stepLanes(b, _mm256_and_si256(wordsB, byteMask));
        wordsA = _mm256_srli_epi32(wordsA, 8);
        wordsB = _mm256_srli_epi32(wordsB, 8);
      }
    }
    alignas(32) std::uint32_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8), b);
    // Joins the lanes in order: after lane 1, r = M^128(lane 0) ^ lane 1, the checksum of the
    // first 256 bytes, and so on up to all 2048.
    r = lanes[0];
    for (int j = 1; j < 16; ++j) r = shiftLane(r) ^ lanes[j];
  }
  return taken;
}

// The processor is checked once, during static initialisation.
const bool haveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

// Returns 0 without AVX2, so pkfChecksum leaves every byte to the tables.
std::size_t pkfChecksumLanes(std::uint32_t& r, const unsigned char* p, std::size_t size) {
  return haveAvx2 ? lanesAvx2(r, p, size) : 0;
}

#else

// On other builds no bytes are taken here.
std::size_t pkfChecksumLanes(std::uint32_t&, const unsigned char*, std::size_t) { return 0; }

#endif
