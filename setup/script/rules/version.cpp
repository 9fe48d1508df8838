/*
 * Packs "major.minor" as major shifted sixteen bits plus minor: "1.3" gives 0x00010003.
 */
#include "script/rules/version.h"

#include <cstdio>

std::optional<std::uint32_t> setupScanVersion(const char* text) {
  unsigned major = 0, minor = 0;
  if (!text || std::sscanf(text, "%u.%u", &major, &minor) != 2) return std::nullopt;
  return (major << 16) + minor;
}
