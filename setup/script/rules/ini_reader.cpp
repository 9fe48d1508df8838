#include "script/rules/ini_reader.h"

#include <cstdio>
#include <memory>

#include "script/rules/cp1251.h"

namespace {

// Blanks as the profile functions see them: Unicode white space, and the
// carriage return and ^Z (a DOS end of file) besides.
bool isBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x09 && b <= 0x0D) || b == ' ' || b == 0x1A || (b >= 0x1C && b <= 0x1F) || b == 0xA0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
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
std::string copyEntry(std::string_view value, std::size_t size, bool stripQuote) {
  value = cText(value);
  bool quoted = false;
  if (stripQuote && value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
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
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t next = newline == std::string::npos ? text.size() : newline + 1;
    std::string_view line = trimmed(std::string_view(text).substr(at, next - at));
    at = next;
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        sections_.push_back({std::string(line.substr(1, close - 1)), {}});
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
    const std::string_view name = cText(s.name);
    if (name.empty() || !cp1251EqualIgnoringCase(name, section)) continue;
    for (const Key& k : s.keys)
      if (cp1251EqualIgnoringCase(cText(k.name), key)) return &k;
    return nullptr;  // only the first section of the name counts
  }
  return nullptr;
}

std::string SetupIniFile::getString(std::string_view section, std::string_view key, std::string_view fallback,
                                    std::size_t size) const {
  fallback = cText(fallback);
  // Trailing blanks of the default go only when it is blanks alone.
  if (fallback.find_first_not_of(' ') == std::string_view::npos) fallback = {};
  if (cText(key).empty()) return {};
  const Key* k = find(section, key);
  return copyEntry(k && k->value ? std::string_view(*k->value) : fallback, size, true);
}

SetupIniFile::SectionRead SetupIniFile::getSection(std::string_view section, std::size_t size) const {
  SectionRead read{std::string(size, '\0'), 0};
  section = cText(section);
  for (const Section& s : sections_) {
    const std::string_view name = cText(s.name);
    if (name.empty() || !cp1251EqualIgnoringCase(name, section)) continue;
    std::size_t left = size;
    std::size_t at = 0;
    const auto append = [&](std::string_view text) {
      const std::string copied = copyEntry(text, left - 1, false);
      read.buffer.replace(at, copied.size(), copied);
      at += copied.size() + 1;
      left -= copied.size() + 1;
    };
    for (const Key& k : s.keys) {
      if (left <= 2) break;
      const std::string_view keyName = cText(k.name);
      if (keyName.empty() || keyName.front() == ';') continue;
      append(keyName);
      if (left < 2) break;
      if (k.value) {
        read.buffer[at - 1] = '=';
        append(*k.value);
      }
    }
    const int written = static_cast<int>(size - left);
    // The wide result is converted with its terminator: a result of at most
    // two characters counts as none.
    read.result = left <= 1 ? static_cast<int>(size) - 2 : written;
    if (read.result <= 1) read.result = 0;
    return read;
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
