#include "engine/install/upgrade_lib.h"


#include "base/context.h"
#include "base/pathrules.h"

namespace {
using SetLangIdFn = void(WINAPI*)(std::int32_t english);
using SetFileSecuritiesFn = void(WINAPI*)(HWND owner, const char* installDir);
using UpdateDataFn = std::int32_t(WINAPI*)(HWND owner, const char* installDir, std::uint32_t prevVersion,
                                           std::uint32_t newVersion);

HMODULE loadByFullPath(const char* path) {
  if (!pathIsCanonical(path, true)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  // Where the process's default search is restricted (the LOAD_LIBRARY_SEARCH
  // flags come with SetDefaultDllDirectories), the documented way to add the
  // library's own directory for its dependencies is to name it; older
  // Windows take the altered search path, which starts there as well.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const bool searchFlags = kernel && GetProcAddress(kernel, "SetDefaultDllDirectories");
  constexpr DWORD kSearchDllLoadDir = 0x00000100, kSearchSystem32 = 0x00000800;
  return LoadLibraryExA(path, nullptr,
                        searchFlags ? kSearchDllLoadDir | kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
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
