/*
 * Loads the system libraries the program does not import, by full path from the system directory,
 * and hands out their functions. SystemLibraries loads each on its first request and keeps the
 * module until the process ends. The wrappers below look their function up on every call; when the
 * library or function is missing, they return the failure value the real call gives.
 * sysRestrictDllSearch only narrows the search order and loads nothing itself.
 */
#include "base/sysdll.h"

#include <cstring>
#include <iterator>

#include "base/handles.h"
#include "base/text.h"

namespace {

constexpr const char* kNames[] = {"comctl32.dll", "mpr.dll", "ctl3d32.dll"};
// Indexed by SysLibrary, so the order of names must follow the enumerators; the assertion checks
// only the count.
static_assert(std::size(kNames) == static_cast<std::size_t>(SysLibrary::count));

// LOAD_LIBRARY_SEARCH_SYSTEM32, which the headers for Windows XP lack.
constexpr DWORD kSearchSystem32 = 0x00000800;

template <class Fn>
Fn kernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Looked up by name because older kernel32 versions lack these functions; a missing one gives
  // null.
  return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

UniqueModule loadFromSystemDirectory(const char* name) {
  char dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(dir, sizeof dir);
  // GetSystemDirectoryA returns 0 on failure or the needed size when the buffer is too small, so
  // both refuse; n > 0 also keeps dir[n - 1] in range.
  if (n == 0 || n >= sizeof dir) return UniqueModule();
  FixedText<MAX_PATH> path;
  // A path cut short would name another file.
  if (n + 1 + std::strlen(name) >= path.capacity) return UniqueModule();
  // A separator is added unless the directory already ends in one, as a drive root does. For
  // example, C:\Windows\system32 with comctl32.dll gives 19 + 1 + 12 = 32 characters, well under
  // the limit checked above.
  path.format("%s%s%s", dir, dir[n - 1] == '\\' ? "" : "\\", name);
  return UniqueModule(LoadLibraryA(path.c_str()));
}

// The loaded libraries, each tried once; freed when the process ends, after
// the last window of their classes is gone.
class SystemLibraries {
 public:
  HMODULE get(SysLibrary library) {
    const auto i = static_cast<std::size_t>(library);
    // tried_ keeps a failed load from being repeated; modules_ stays empty for that library.
    if (!tried_[i]) {
      tried_[i] = true;
      modules_[i] = loadFromSystemDirectory(kNames[i]);
    }
    return modules_[i].get();
  }

 private:
  UniqueModule modules_[std::size(kNames)];
  bool tried_[std::size(kNames)] = {};
};

SystemLibraries& libraries() {
  static SystemLibraries loaded;
  return loaded;
}

}  // namespace

void sysRestrictDllSearch() {
  using DefaultDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using DllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  // Each call is made only where kernel32 has it; their results are not checked, and either one
  // may apply without the other.
  if (auto setDefault = kernelFunction<DefaultDirectoriesFn>("SetDefaultDllDirectories"))
    setDefault(kSearchSystem32);
  // An empty text takes the current directory out of the classic search
  // order: all that Windows XP SP1 to an un-updated 7 let us change.
  if (auto setDirectory = kernelFunction<DllDirectoryFn>("SetDllDirectoryA")) setDirectory("");
}

HMODULE sysLibrary(SysLibrary library) { return libraries().get(library); }

bool sysInitCommonControls() {
  using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  using InitFn = void(WINAPI*)();
  // Comctl32 before 4.70 has only the old call, which registers every class.
  if (auto initEx = sysFunction<InitExFn>(SysLibrary::commonControls, "InitCommonControlsEx")) {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    return initEx(&classes) != FALSE;
  }
  // The old call returns nothing, so finding it counts as success.
  auto init = sysFunction<InitFn>(SysLibrary::commonControls, "InitCommonControls");
  if (!init) return false;
  init();
  return true;
}

HPROPSHEETPAGE sysCreatePropertySheetPage(const PROPSHEETPAGEA* page) {
  using Fn = HPROPSHEETPAGE(WINAPI*)(const PROPSHEETPAGEA*);
  auto fn = sysFunction<Fn>(SysLibrary::commonControls, "CreatePropertySheetPageA");
  return fn ? fn(page) : nullptr;
}

BOOL sysDestroyPropertySheetPage(HPROPSHEETPAGE page) {
  using Fn = BOOL(WINAPI*)(HPROPSHEETPAGE);
  auto fn = sysFunction<Fn>(SysLibrary::commonControls, "DestroyPropertySheetPage");
  return fn ? fn(page) : FALSE;
}

INT_PTR sysPropertySheet(const PROPSHEETHEADERA* header) {
  using Fn = INT_PTR(WINAPI*)(const PROPSHEETHEADERA*);
  auto fn = sysFunction<Fn>(SysLibrary::commonControls, "PropertySheetA");
  return fn ? fn(header) : -1;
}

DWORD sysWNetOpenEnum(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle) {
  using Fn = DWORD(WINAPI*)(DWORD, DWORD, DWORD, NETRESOURCEA*, HANDLE*);
  auto fn = sysFunction<Fn>(SysLibrary::network, "WNetOpenEnumA");
  return fn ? fn(scope, type, usage, container, handle) : ERROR_NO_NETWORK;
}

DWORD sysWNetEnumResource(HANDLE handle, DWORD* count, void* buffer, DWORD* size) {
  using Fn = DWORD(WINAPI*)(HANDLE, DWORD*, void*, DWORD*);
  auto fn = sysFunction<Fn>(SysLibrary::network, "WNetEnumResourceA");
  return fn ? fn(handle, count, buffer, size) : ERROR_NO_NETWORK;
}

DWORD sysWNetCloseEnum(HANDLE handle) {
  using Fn = DWORD(WINAPI*)(HANDLE);
  auto fn = sysFunction<Fn>(SysLibrary::network, "WNetCloseEnum");
  return fn ? fn(handle) : ERROR_NO_NETWORK;
}

DWORD sysWNetConnectionDialog(HWND owner, DWORD type) {
  using Fn = DWORD(WINAPI*)(HWND, DWORD);
  auto fn = sysFunction<Fn>(SysLibrary::network, "WNetConnectionDialog");
  return fn ? fn(owner, type) : ERROR_NO_NETWORK;
}
