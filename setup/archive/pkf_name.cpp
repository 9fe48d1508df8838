#include "pkf_name.h"

#include <array>
#include <cstring>
#include <string_view>

#include "pkf_file.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Windows opens the device for these names in any directory, with or without
// an extension, and ignores blanks before the extension.
bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> devices = {"CON", "PRN", "AUX", "NUL",
                                                              "CONIN$", "CONOUT$"};
  for (std::string_view device : devices)
    if (equalsNoCase(stem, device)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return equalsNoCase(stem.substr(0, 3), "COM") || equalsNoCase(stem.substr(0, 3), "LPT");
  return false;
}

}  // namespace

bool pkfIsSafeName(const char* name) {
  std::string_view text(name);
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == '/' || c == ':') return false;
  }
  // Windows drops trailing dots and blanks, so the file would get another name.
  if (text.back() == '.' || text.back() == ' ') return false;
  return !isDeviceName(text);
}

const char* pkfBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (pkfIsPathSeparator(*p)) base = p + 1;
  return base;
}
