// The rules' reading of a setup script on Windows: through the profile
// functions themselves, as the installer reads it (profile_portable.cpp reads
// the same on other systems).
#include <windows.h>

#include <cstring>
#include <vector>

#include "script/rules/list_rules.h"
#include "script/rules/version.h"
#include "archive/pkf_names.h"

void setupForEachListLine(const char* script, const char* section, std::size_t bufferSize,
                          std::size_t lineMax,
                          const std::function<void(std::string_view, std::string_view)>& fn) {
  std::vector<char> buffer(bufferSize + 2, '\0');
  GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(bufferSize), script);
  for (const char* line : PkfNames(buffer.data()))
    if (const auto split = setupSplitListLine(line, lineMax)) fn(split->key, split->value);
}

std::string setupReadScriptValue(const char* script, const char* section, const char* key, std::size_t size) {
  std::vector<char> value(size + 1, '\0');
  GetPrivateProfileStringA(section, key, "", value.data(), static_cast<DWORD>(size), script);
  return value.data();
}

std::optional<std::uint32_t> setupReadScriptVersion(const char* script) {
  return setupScanVersion(setupReadScriptValue(script, "Info", "Version", kVersionValueBuffer).c_str());
}
