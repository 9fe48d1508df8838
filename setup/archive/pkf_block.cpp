/*
 * Turns each chunk of at most pkfChunkSize bytes into a stored block and back: PkfPacker
 * compresses with the chosen LZO1X level into the space after a two-byte header and falls back to
 * a raw copy, while pkfUnpack expands a compressed payload with the bounds-checking decompressor.
 */
#include "pkf_block.h"

#include <cstring>
#include <lzo/lzo1x.h>

// Work memory is sized for the chosen compressor, since LZO1X-999 needs more than LZO1X-1.
PkfPacker::PkfPacker(PkfMethod method)
    : method_(method),
      workMemory_(std::make_unique<unsigned char[]>(method == PkfMethod::best ? LZO1X_999_MEM_COMPRESS
                                                                              : LZO1X_1_MEM_COMPRESS)) {}

std::size_t PkfPacker::pack(const unsigned char* chunk, std::size_t size,
                            unsigned char (&block)[pkfPackRoom]) {
  lzo_uint packed = 0;
  const auto compress = method_ == PkfMethod::best ? lzo1x_999_compress : lzo1x_1_compress;
  int rc = compress(chunk, size, block + 2, &packed, workMemory_.get());
  std::size_t length = 0;
  std::uint16_t header = 0;
  // A failed compression, or one that grows the chunk, is stored raw with bit 15 clear; for
  // example, 16384 bytes packed to 900 give the header 0x8000 | 900.
  if (rc == LZO_E_OK && packed <= size) {
    length = packed;
    header = static_cast<std::uint16_t>(pkfBlockPacked | length);
  } else {
    length = size;
    header = static_cast<std::uint16_t>(length);
    std::memcpy(block + 2, chunk, size);
  }
  // The header is written low byte first, so the bytes do not depend on the host's byte order.
  block[0] = static_cast<unsigned char>(header);
  block[1] = static_cast<unsigned char>(header >> 8);
  return length + 2;
}

bool pkfUnpack(const unsigned char* payload, std::size_t size,
               unsigned char (&out)[pkfUnpackRoom], std::size_t& outSize) {
  // produced starts as the room in out, which bounds what the decompressor may write.
  lzo_uint produced = sizeof out;
  int rc = lzo1x_decompress_safe(payload, size, out, &produced, nullptr);
  outSize = produced;
  // out has more room than a chunk, so a payload that expands past pkfChunkSize is refused here.
  return rc == LZO_E_OK && produced <= pkfChunkSize;
}
