/*
 * Encodes a buffer of 0x00RRGGBB pixels as a PNG file and writes it with CreateFileW. write_png
 * packs the pixels into rows that each start with a zero filter byte and wraps them with
 * zlib_stored. It then emits the signature and the IHDR, IDAT and IEND chunks through chunk, which
 * frames each one with its length and a CRC.
 */
#include "png.hpp"

#include <array>

#include "win.hpp"

namespace robot {

namespace {

// Built once, on the first call, by the static local's initializer.
const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Returns the running value without the final inversion; chunk starts from the default and applies
// the inversion itself.
std::uint32_t crc(const std::uint8_t* p, size_t n, std::uint32_t c = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) c = crc_table()[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

// Writes big-endian: 13 becomes 00 00 00 0D.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The CRC covers the type and data but not the length, so start is taken after the length is
// written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

// A zlib stream of stored blocks.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
  // Splits the data into stored blocks of at most 65535 bytes, each with a final-flag byte and
  // then LEN and its complement, little-endian. 70000 bytes give 65535 bytes flagged 0, then 4465
  // flagged 1. Empty input still gets one empty final block, because of the do-while.
  std::vector<std::uint8_t> z{0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 runs over the uncompressed bytes and is appended big-endian.
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);
  return z;
}

}  // namespace

bool write_png(const std::wstring& path, int width, int height,
               const std::vector<std::uint32_t>& pixels) {
  // Refuses non-positive sizes and a buffer whose length is not width × height.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return false;
  std::vector<std::uint8_t> raw;
  // Each row takes one filter byte plus three bytes per pixel: 2 × 2 pixels make 14 bytes.
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      // The top byte of each pixel is dropped; red comes from bits 16–23.
      const std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<std::uint8_t>(p >> 16));
      raw.push_back(static_cast<std::uint8_t>(p >> 8));
      raw.push_back(static_cast<std::uint8_t>(p));
    }
  }
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", zlib_stored(raw));
  chunk(file, "IEND", {});

  // CREATE_ALWAYS replaces an existing file, and share mode 0 locks out other openers while
  // writing.
  Handle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr));
  if (!f) return false;
  DWORD done = 0;
  // True only when WriteFile succeeded and wrote every byte.
  return WriteFile(f.get(), file.data(), static_cast<DWORD>(file.size()), &done, nullptr) &&
         done == file.size();
}

}  // namespace robot
