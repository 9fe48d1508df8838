// SHA-256 (FIPS 180-4). The stamp tool records the digest of the package it
// puts into an installer, and the installer hashes its own file against it at
// start, so both builds carry the same code and it has to keep pace with a
// disk read of a large package.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using PkfSha256Digest = std::array<unsigned char, 32>;

// Takes the message in pieces of any size, so a large file needs no more
// memory than its read buffer.
class PkfSha256 {
 public:
  void update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last finish;
  // the object then starts over on a new message.
  PkfSha256Digest finish();

 private:
  static constexpr std::array<std::uint32_t, 8> initial_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint32_t, 8> state_ = initial_;
  std::array<unsigned char, 64> pending_{};  // the start of a block not yet whole
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;  // bytes given, for the length in the padding
};

PkfSha256Digest pkfSha256(const void* data, std::size_t size);
