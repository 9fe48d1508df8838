// How the setup script's list sections and variant lists read, in one place:
// the installer and the package tool must agree on every line, or a package
// that packs would not install. The line and variant rules are portable; the
// reading of a whole list section goes through the Windows profile functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Lines of [ISections], [Files], [VolatileFiles] and [ISvcs...] are cut to
// this many characters before they are split.
inline constexpr std::size_t kListLineMax = 127;
// [ISections] is read into a buffer of this many characters.
inline constexpr std::size_t kSectionListBuffer = 4096;
// [Files] and [VolatileFiles] are read into a buffer of this many characters.
inline constexpr std::size_t kFileListBuffer = 131072;

struct SetupListLine {
  std::string_view key;
  std::string_view value;
};

// `line` cut to `lineMax` characters, then split at its first "="; nothing
// when the cut line has no "=". The views point into `line`.
std::optional<SetupListLine> setupSplitListLine(std::string_view line, std::size_t lineMax);

// Whether a file whose Utm value is `utm` belongs to product variant
// `variant`: an empty list means every variant; otherwise some comma-separated
// token must begin with a decimal digit and read as `variant`.
bool setupUtmIncludes(std::string_view utm, std::uint32_t variant);

// Reads list section `section` whole into a buffer of `bufferSize` characters
// and hands each line that has an "=" to `fn` as key and value, after cutting
// the line to `lineMax` characters.
void setupForEachListLine(const char* script, const char* section, std::size_t bufferSize,
                          std::size_t lineMax,
                          const std::function<void(std::string_view key, std::string_view value)>& fn);

// The value of `key` in `section` as read into a buffer of `size` characters.
std::string setupReadScriptValue(const char* script, const char* section, const char* key, std::size_t size);
