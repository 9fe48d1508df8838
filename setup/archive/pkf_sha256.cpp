/*
 * Computes SHA-256 incrementally. update() feeds whole 64-byte blocks straight from the caller's
 * buffer to compress() and keeps only an incomplete block's bytes in pending_. finish() appends
 * the padding through update() and then reads the eight state words out big-endian. compress()
 * expands each block into a 64-word schedule and runs 64 rounds through mix(), eight per pass, so
 * the rotating argument order brings the working variables back to their own names after each
 * pass.
 */
#include "pkf_sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// One constant per round, added to that round's schedule word before mix().
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Words are read most significant byte first, as the standard requires.
std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One round, with the eight working variables passed in their turn's order
// instead of shifted along: only d and h change, and the caller rotates the
// names, so no value is copied between rounds.
inline void mix(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw) {
  const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  const std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

void compress(std::array<std::uint32_t, 8>& state, const unsigned char* block, std::size_t blocks) {
  for (; blocks > 0; --blocks, block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = bigEndian(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Eight calls per pass bring each variable back to its own name, so the loop body repeats
    // unchanged.
    for (int i = 0; i < 64; i += 8) {
      mix(a, b, c, d, e, f, g, h, kRound[i] + w[i]);
      mix(h, a, b, c, d, e, f, g, kRound[i + 1] + w[i + 1]);
      mix(g, h, a, b, c, d, e, f, kRound[i + 2] + w[i + 2]);
      mix(f, g, h, a, b, c, d, e, kRound[i + 3] + w[i + 3]);
      mix(e, f, g, h, a, b, c, d, kRound[i + 4] + w[i + 4]);
      mix(d, e, f, g, h, a, b, c, kRound[i + 5] + w[i + 5]);
      mix(c, d, e, f, g, h, a, b, kRound[i + 6] + w[i + 6]);
      mix(b, c, d, e, f, g, h, a, kRound[i + 7] + w[i + 7]);
    }
    // Adding the working variables back into the state chains this block onto the ones before it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

}  // namespace

void PkfSha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(size, pending_.size() - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    // Input too short to complete the block stays pending; e.g. 20 bytes pending and 10 given
    // leaves 30.
    if (pendingSize_ < pending_.size()) return;
    compress(state_, pending_.data(), 1);
    pendingSize_ = 0;
  }
  // Whole blocks straight from the caller's buffer.
  compress(state_, p, size / 64);
  p += size / 64 * 64;
  size %= 64;
  if (size > 0) std::memcpy(pending_.data(), p, size);
  pendingSize_ = size;
}

PkfSha256Digest PkfSha256::finish() {
  // total_ counts bytes while the padding records bits; it is taken here, before update() below
  // adds the padding to total_.
  const std::uint64_t bits = total_ * 8;
  // A one bit, zeros up to 8 bytes short of a block's end, the length in bits.
  std::array<unsigned char, 72> tail{};
  tail[0] = 0x80;
  // The padding ends the message on a block boundary. With 10 bytes pending, 45 zeros give
  // 10+1+45+8 = 64. With 60 pending, 120-61 = 59 zeros give 128, so a second block is needed. The
  // largest case, 56 pending, needs all 72 bytes.
  const std::size_t zeros = (pendingSize_ < 56 ? 56 : 120) - pendingSize_ - 1;
  for (std::size_t i = 0; i < 8; ++i) tail[1 + zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(tail.data(), 1 + zeros + 8);

  PkfSha256Digest digest;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
  *this = PkfSha256();
  return digest;
}

// One call for a buffer held whole in memory.
PkfSha256Digest pkfSha256(const void* data, std::size_t size) {
  PkfSha256 hash;
  hash.update(data, size);
  return hash.finish();
}
