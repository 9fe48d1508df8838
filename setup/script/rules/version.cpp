#include "script/rules/version.h"

#include <cctype>

namespace {

// One part of a version: blanks, then decimal digits without a sign, at most
// 65535 (the half of the packed word it fills). Where it ends, or null.
const char* scanPart(const char* p, std::uint32_t* value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p < '0' || *p > '9') return nullptr;
  std::uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    if (v > 0xFFFF) return nullptr;
  }
  *value = v;
  return p;
}

}  // namespace

std::optional<std::uint32_t> setupScanVersion(const char* text) {
  std::uint32_t major = 0, minor = 0;
  const char* p = text ? scanPart(text, &major) : nullptr;
  if (!p || *p != '.' || !scanPart(p + 1, &minor)) return std::nullopt;
  return major << 16 | minor;
}
