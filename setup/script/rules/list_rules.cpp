/*
 * Cuts and splits one list line at its first "=", and decides whether a file's comma-separated Utm
 * list names a product variant.
 */
#include "script/rules/list_rules.h"

#include <cstdlib>
#include <string>

std::optional<SetupListLine> setupSplitListLine(std::string_view line, std::size_t lineMax) {
  const std::string_view cut = line.substr(0, lineMax);
  const std::size_t eq = cut.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return SetupListLine{cut.substr(0, eq), cut.substr(eq + 1)};
}

bool setupUtmIncludes(std::string_view utm, std::uint32_t variant) {
  if (utm.empty()) return true;
  while (true) {
    const std::size_t comma = utm.find(',');
    const std::string_view token = utm.substr(0, comma);
    // Only tokens that begin with a digit count; strtoul then reads the leading digits, so "3x"
    // matches variant 3 while " 3" matches nothing.
    if (!token.empty() && token[0] >= '0' && token[0] <= '9') {
      const std::string digits(token);
      if (std::strtoul(digits.c_str(), nullptr, 10) == variant) return true;
    }
    if (comma == std::string_view::npos) return false;
    utm.remove_prefix(comma + 1);
  }
}
