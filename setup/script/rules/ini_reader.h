// The setup script read as the Windows profile functions read it, without
// them: GetPrivateProfileStringA, GetPrivateProfileSectionA and
// GetPrivateProfileIntA in a process whose ANSI code page is 1251, as Wine
// implements them (the test script_reader_parity compares the two). So the
// package tool on Linux takes exactly the lines the installer takes: names
// matched without regard to the case of ASCII letters, the first of duplicate
// sections and keys, blanks and one pair of surrounding quotes trimmed, lines
// without "=" and comment lines, each text cut where those functions cut it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SetupIniFile {
 public:
  // The file's bytes, in code page 1251 (or UTF-8 or UTF-16 after a byte
  // order mark, each character without a 1251 form read as '?').
  explicit SetupIniFile(std::string_view bytes);
  // Nothing when the file cannot be read; a missing file reads as empty, as
  // the profile functions read it.
  static std::optional<SetupIniFile> load(const char* path);

  // What GetPrivateProfileStringA writes into a buffer of `size` characters
  // (size at least 2): the text before the terminator, which is also the
  // count it returns.
  std::string getString(std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t size) const;

  struct SectionRead {
    // The buffer of `size` characters after the call, when it held zeros before.
    std::string buffer;
    int result = 0;
  };
  // What GetPrivateProfileSectionA writes into a zeroed buffer of `size`
  // characters and returns.
  SectionRead getSection(std::string_view section, std::size_t size) const;

  // What GetPrivateProfileIntA returns.
  unsigned getInt(std::string_view section, std::string_view key, int fallback) const;

 private:
  struct Key {
    std::string name;
    std::optional<std::string> value;  // nothing: the line had no "="
  };
  struct Section {
    std::string name;
    std::vector<Key> keys;
  };
  const Key* find(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
};
