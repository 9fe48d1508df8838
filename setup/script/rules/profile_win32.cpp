// The rules' reading of a setup script, through the Windows profile functions
// as the installer reads it.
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

std::optional<std::uint32_t> setupReadScriptVersion(const char* script) {
  char version[100] = {};
  GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, script);
  return setupScanVersion(version);
}
