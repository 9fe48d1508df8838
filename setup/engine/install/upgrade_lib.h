// The package's own upgrade library "tssupgr.dll", loaded from the unpacked
// package for one use and freed afterwards. Its exports are looked up by name;
// "setup_SetLangId" is always called first after a load.
//
// Only a full path is loaded, and what the library imports is looked for in
// its own directory first, never in the current one: a relative name would
// let the search order pick up a tssupgr.dll or a dependency of it from
// wherever the elevated run happens to stand.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "base/handles.h"

class UpgradeLibrary {
 public:
  explicit UpgradeLibrary(const char* path);
  explicit operator bool() const { return static_cast<bool>(module_); }

  void setLangId() const;
  void setFileSecurities(HWND owner, const char* installDir) const;
  bool hasUpdateData() const;
  // The export's result; nothing when the library lacks it.
  std::optional<std::int32_t> updateData(HWND owner, const char* installDir, std::uint32_t prevVersion,
                                         std::uint32_t newVersion) const;
  void release() { module_.reset(); }

 private:
  FARPROC find(const char* name) const { return module_ ? GetProcAddress(module_.get(), name) : nullptr; }
  UniqueModule module_;
};
