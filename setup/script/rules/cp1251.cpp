/*
 * Converts between code page 1251 and Unicode by arithmetic and one table: bytes below 0x80 are
 * ASCII, 0xC0 to 0xFF are the 64 basic Cyrillic letters, and the 64 bytes in between go through
 * kHigh. Lower-casing, case-free comparison and the UTF-8 and UTF-16 readers are all built on the
 * two single-character mappings.
 */
#include "script/rules/cp1251.h"

#include <array>

namespace {

// Bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order. 0x98 has no
// letter and stands for U+0098, as Windows maps it.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// One UTF-8 sequence at the front of `text`: the character, and how many bytes
// it took; nothing when the bytes are no valid UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view text) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
  // A lead byte of 0x80 to 0xC1 gives n 0 and fails.
  const std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || text.size() < n || (n == 4 && lead >= 0xF8)) return std::nullopt;
  // 0x7F >> n keeps the lead's payload bits. For D0 94, n is 2 and the mask 0x1F gives 0x10; the
  // continuation byte then makes 0x10 << 6 | 0x14, U+0414.
  char32_t c = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // least[n] is the smallest value that needs n bytes, so overlong forms such as E0 80 80 fail, as
  // do surrogates and values past U+10FFFF.
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
  return std::pair{c, n};
}

}  // namespace

char32_t cp1251ToUnicode(unsigned char b) {
  if (b < 0x80) return b;
  // For example, 0xC4 gives 0x0410 + 4, U+0414.
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

std::optional<unsigned char> cp1251FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(0xC0 + (c - 0x0410));
  // Other characters are searched for in kHigh; a character with no byte gives nothing rather than
  // a substitute.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

unsigned char cp1251Lower(unsigned char b) {
  // ASCII capitals and the 32 capitals at 0xC0 to 0xDF lie 0x20 below their small letters: 0xC4
  // becomes 0xE4.
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) return static_cast<unsigned char>(b + 0x20);
  const char32_t c = cp1251ToUnicode(b);
  // Capitals of the Cyrillic block outside the basic 32 letters: U+0400-U+040F
  // lower-case to U+0450-U+045F, Ґ to ґ.
  char32_t lower = c;
  if (c >= 0x0400 && c <= 0x040F) lower = c + 0x50;
  if (c == 0x0490) lower = 0x0491;
  // Any byte that is not one of these capitals comes back unchanged.
  if (lower == c) return b;
  // A small letter the code page lacks leaves the byte as it was.
  return cp1251FromUnicode(lower).value_or(b);
}

bool cp1251EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Lowering maps one byte to one byte, so texts of different length never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (cp1251Lower(static_cast<unsigned char>(a[i])) != cp1251Lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<std::string> cp1251FromUtf8(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const auto decoded = decodeUtf8(utf8);
    // All or nothing: the first bad sequence or unmappable character discards the whole text, and
    // empty input gives an empty string.
    if (!decoded) return std::nullopt;
    const auto byte = cp1251FromUnicode(decoded->first);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    utf8.remove_prefix(decoded->second);
  }
  return out;
}

std::string cp1251FromUtf8Lossy(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const auto decoded = decodeUtf8(utf8);
    const auto byte = decoded ? cp1251FromUnicode(decoded->first) : std::nullopt;
    out.push_back(byte ? static_cast<char>(*byte) : '?');
    // An invalid sequence costs one byte and one '?', and the next byte is read afresh, so C3 41
    // becomes ?A; a valid but unmappable character gives a single '?'.
    utf8.remove_prefix(decoded ? decoded->second : 1);
  }
  return out;
}

std::string cp1251FromUtf16Lossy(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Each pair of bytes is one code unit, converted on its own, so surrogate pairs are not joined;
  // an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
    const auto byte = cp1251FromUnicode(static_cast<char32_t>(hi << 8 | lo));
    out.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return out;
}
