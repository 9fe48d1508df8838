// The rules' reading of a setup script where the Windows profile functions do
// not exist: the reader that reads as they do.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "archive/pkf_names.h"
#include "script/rules/ini_reader.h"
#include "script/rules/list_rules.h"
#include "script/rules/version.h"

namespace {

// The last script read, kept while its file is unchanged: the package tool
// asks one script for many values, as the profile functions keep it cached.
const SetupIniFile& scriptFile(const char* path) {
  struct Cached {
    std::string path;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    SetupIniFile file{std::string_view()};
  };
  static std::optional<Cached> cached;
  static const SetupIniFile empty{std::string_view()};
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  const auto size = ec ? 0 : std::filesystem::file_size(path, ec);
  if (ec) return empty;
  if (!cached || cached->path != path || cached->time != time || cached->size != size) {
    auto loaded = SetupIniFile::load(path);
    if (!loaded) return empty;
    cached = Cached{path, time, size, std::move(*loaded)};
  }
  return cached->file;
}

}  // namespace

void setupForEachListLine(const char* script, const char* section, std::size_t bufferSize, std::size_t lineMax,
                          const std::function<void(std::string_view, std::string_view)>& fn) {
  const SetupIniFile::SectionRead read = scriptFile(script).getSection(section, bufferSize);
  const std::string buffer = read.buffer + std::string(2, '\0');
  for (const char* line : PkfNames(buffer.c_str()))
    if (const auto split = setupSplitListLine(line, lineMax)) fn(split->key, split->value);
}

std::string setupReadScriptValue(const char* script, const char* section, const char* key, std::size_t size) {
  return scriptFile(script).getString(section, key, "", size);
}

std::optional<std::uint32_t> setupReadScriptVersion(const char* script) {
  return setupScanVersion(setupReadScriptValue(script, "Info", "Version", kVersionValueBuffer).c_str());
}
