#include "engine/install/upgrade_lib.h"

#include <cctype>

#include "base/context.h"

namespace {
using SetLangIdFn = void(WINAPI*)(std::int32_t english);
using SetFileSecuritiesFn = void(WINAPI*)(HWND owner, const char* installDir);
using UpdateDataFn = std::int32_t(WINAPI*)(HWND owner, const char* installDir, std::uint32_t prevVersion,
                                           std::uint32_t newVersion);

// "X:\..." or "\\computer\share\...": nothing that the current drive or
// directory completes.
bool isAbsolutePath(const char* path) {
  if (path[0] == '\\') return path[1] == '\\';
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

HMODULE loadByFullPath(const char* path) {
  if (!isAbsolutePath(path)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

UpgradeLibrary::UpgradeLibrary(const char* path) : module_(loadByFullPath(path)) {}

void UpgradeLibrary::setLangId() const {
  if (auto fn = reinterpret_cast<SetLangIdFn>(find("setup_SetLangId"))) fn(ctx.english ? 1 : 0);
}

void UpgradeLibrary::setFileSecurities(HWND owner, const char* installDir) const {
  if (auto fn = reinterpret_cast<SetFileSecuritiesFn>(find("setup_SetFileSecurities"))) fn(owner, installDir);
}

bool UpgradeLibrary::hasUpdateData() const { return find("setup_UpdateData") != nullptr; }

std::optional<std::int32_t> UpgradeLibrary::updateData(HWND owner, const char* installDir,
                                                       std::uint32_t prevVersion,
                                                       std::uint32_t newVersion) const {
  auto fn = reinterpret_cast<UpdateDataFn>(find("setup_UpdateData"));
  if (!fn) return std::nullopt;
  return fn(owner, installDir, prevVersion, newVersion);
}
