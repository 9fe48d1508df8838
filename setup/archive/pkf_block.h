// One block of a stored stream: a u16 header (bit 15: LZO1X compressed,
// bits 0-14: payload length) and its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pkf_format.h"

// Worst case LZO1X-1 output for one chunk, plus the block header.
inline constexpr std::size_t pkfPackRoom = 2 + pkfChunkSize + pkfChunkSize / 16 + 64 + 3;

// Compresses chunks with LZO1X-1 or LZO1X-999; owns the library's work memory.
class PkfPacker {
 public:
  explicit PkfPacker(PkfMethod method = PkfMethod::fast);
  // Writes the block (header and payload) for a chunk of at most pkfChunkSize
  // bytes into block and returns its total length.
  std::size_t pack(const unsigned char* chunk, std::size_t size,
                   unsigned char (&block)[pkfPackRoom]);

 private:
  PkfMethod method_;
  std::unique_ptr<unsigned char[]> workMemory_;
};

// Expands a compressed payload with the bounds-checking decompressor into out;
// false when the stream is damaged or expands beyond pkfChunkSize.
bool pkfUnpack(const unsigned char* payload, std::size_t size,
               unsigned char (&out)[pkfUnpackRoom], std::size_t& outSize);
