#include "script/rules/ini_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "script/rules/cp1251.h"

namespace {

// Blanks as the profile functions see them: tab to carriage return, the
// blank, and ^Z (a DOS end of file).
bool isBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x09 && b <= 0x0D) || b == ' ' || b == 0x1A;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names match without regard to the case of ASCII letters only: Wine's
// profile functions, which the installer's tests run on, fold no other
// letter (see the README on Russian names).
bool sameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// A stored text as the functions use it: up to its first NUL.
std::string_view cText(std::string_view s) { return s.substr(0, s.find('\0')); }

std::string decoded(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return cp1251FromUtf8Lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return cp1251FromUtf16Lossy(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return cp1251FromUtf16Lossy(bytes.substr(2), true);
  return std::string(bytes);
}

// Copies `value` into a buffer of `size` characters as the functions copy a
// value: one pair of equal quotes around it taken off, unless the buffer is
// too small to hold the closing one.
std::string copyEntry(std::string_view value, std::size_t size) {
  value = cText(value);
  bool quoted = false;
  if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
    quoted = true;
    value.remove_prefix(1);
  }
  std::string buffer(value.substr(0, size == 0 ? 0 : size - 1));
  if (quoted && size >= value.size() && !buffer.empty()) buffer.pop_back();
  return buffer;
}

}  // namespace

SetupIniFile::SetupIniFile(std::string_view bytes) {
  const std::string text = decoded(bytes);
  sections_.push_back({});  // the lines before the first section header
  const Key* previous = nullptr;
  // A line ends at a carriage return or a line feed.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string_view line = trimmed(std::string_view(text).substr(at, end - at));
    at = std::min(text.find_first_not_of("\r\n", end), text.size());
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        sections_.push_back({std::string(trimmed(line.substr(1, close - 1))), {}});
        previous = nullptr;
        continue;
      }
    }
    std::string_view name = line;
    std::optional<std::string> value;
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      name = line.substr(0, eq);
      while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
      std::string_view rest = line.substr(eq + 1);
      while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
      value = std::string(rest);
    }
    // A line with an empty name right after another one is dropped.
    if (!name.empty() || !previous || !previous->name.empty()) {
      sections_.back().keys.push_back({std::string(name), std::move(value)});
      previous = &sections_.back().keys.back();
    }
  }
}

std::optional<SetupIniFile> SetupIniFile::load(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return SetupIniFile(std::string_view());
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) bytes.append(chunk, n);
  if (std::ferror(file.get())) return std::nullopt;
  return SetupIniFile(bytes);
}

const SetupIniFile::Key* SetupIniFile::find(std::string_view section, std::string_view key) const {
  section = trimmed(cText(section));
  key = trimmed(cText(key));
  for (const Section& s : sections_) {
    if (!sameName(cText(s.name), section)) continue;
    for (const Key& k : s.keys)
      if (sameName(cText(k.name), key)) return &k;
    return nullptr;  // only the first section of the name counts
  }
  return nullptr;
}

std::string SetupIniFile::getString(std::string_view section, std::string_view key, std::string_view fallback,
                                    std::size_t size) const {
  fallback = cText(fallback);
  // Trailing blanks of the default go, all but its first character.
  while (fallback.size() > 1 && fallback.back() == ' ') fallback.remove_suffix(1);
  const Key* k = find(section, key);
  return copyEntry(k && k->value ? std::string_view(*k->value) : fallback, size);
}

SetupIniFile::SectionRead SetupIniFile::getSection(std::string_view section, std::size_t size) const {
  SectionRead read{std::string(size, '\0'), 0};
  if (size < 2) return read;
  section = cText(section);
  // The list is made in a wide buffer twice the size, then converted into
  // this one: cut only when it does not fit here, and then by these rules.
  std::string wide;
  std::size_t left = 2 * size;
  for (const Section& s : sections_) {
    if (!sameName(cText(s.name), section)) continue;
    const auto append = [&](std::string_view text) {
      const std::string_view copied = cText(text).substr(0, left - 2);
      wide.append(copied);
      wide.push_back('\0');
      left -= copied.size() + 1;
    };
    for (const Key& k : s.keys) {
      if (left <= 2) break;
      const std::string_view keyName = cText(k.name);
      if ((keyName.empty() && !k.value) || keyName.starts_with(';')) continue;
      append(keyName);
      if (left < 2) break;
      if (k.value) {
        wide.back() = '=';
        append(*k.value);
      }
    }
    break;
  }
  std::size_t result = wide.size();
  if (left <= 1) {  // cut in the wide buffer: it ends in two NULs
    wide.resize(2 * size - 1);
    wide.back() = '\0';
    result = 2 * size - 2;
  }
  if (result == 0) return read;
  if (result == 2 * size - 2) ++result;
  wide.push_back('\0');
  if (result + 1 >= size) {
    read.buffer.replace(0, size, wide.substr(0, size));
    read.buffer[size - 2] = read.buffer[size - 1] = '\0';
    read.result = static_cast<int>(size) - 2;
  } else {
    read.buffer.replace(0, result + 1, wide.substr(0, result + 1));
    read.result = static_cast<int>(result);
  }
  return read;
}

unsigned SetupIniFile::getInt(std::string_view section, std::string_view key, int fallback) const {
  const std::string text = getString(section, key, "", 30);
  if (text.empty()) return static_cast<unsigned>(fallback);
  std::string_view p = text;
  while (!p.empty() && static_cast<unsigned char>(p.front()) <= ' ') p.remove_prefix(1);
  bool minus = false;
  if (!p.empty() && (p.front() == '+' || p.front() == '-')) {
    minus = p.front() == '-';
    p.remove_prefix(1);
  }
  unsigned base = 10;
  if (p.size() >= 2 && p[0] == '0') {
    const char prefix = p[1];
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) p.remove_prefix(2);
  }
  unsigned total = 0;
  for (const char c : p) {
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a' + 10);
    if (digit >= base) break;
    total = total * base + digit;
  }
  return minus ? 0u - total : total;
}
