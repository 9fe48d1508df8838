// The system libraries that the installer uses but does not import. Windows
// takes only the libraries on its KnownDLLs list from the system directory
// whatever the search order says; any other import (comctl32, mpr) it looks
// for first beside the program, that is in a Downloads folder or on a share
// where anyone may have put a library of that name, and would run it
// elevated before the first line of ours. So the program imports only known
// libraries, and the others are loaded here, once, by their full path in the
// system directory, and kept until the process ends: windows of their classes
// may live as long as the program does.
//
// The program's manifest names no version of the common controls, so the
// comctl32 of the system directory (version 5.8) is the one Windows bound to
// the import as well, and the classic look is kept. A manifest that asked for
// version 6 would need a load by bare name while the program's activation
// context is active (Windows then resolves it in its side-by-side store,
// before any directory is searched), not this full path.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <winnetwk.h>

enum class SysLibrary { commonControls, network, ctl3d, count };

// First thing of the program: the loads that follow in this process, ours
// and those system libraries make for us, search neither the program's nor
// the current directory, as far as the running Windows lets us say so
// (SetDefaultDllDirectories from Windows 8 and updated 7, SetDllDirectoryA
// from XP SP1); older ones lack both, and only the full paths protect there.
void sysRestrictDllSearch();

// The library loaded from the system directory, or none when it is not
// there (or its path does not fit MAX_PATH). A failed load is not retried.
HMODULE sysLibrary(SysLibrary library);
// A function of one of these libraries, typed by the caller; none when the
// library or the function is missing.
template <class Fn>
Fn sysFunction(SysLibrary library, const char* name) {
  HMODULE module = sysLibrary(library);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// comctl32. Without the library the wizard cannot be built: the page and
// sheet calls fail as the real ones report failure (no page, -1).
// Registers the classes of the common controls the dialogs use (the progress
// bar); false when it could not.
bool sysInitCommonControls();
HPROPSHEETPAGE sysCreatePropertySheetPage(const PROPSHEETPAGEA* page);
BOOL sysDestroyPropertySheetPage(HPROPSHEETPAGE page);
INT_PTR sysPropertySheet(const PROPSHEETHEADERA* header);

// mpr. Without the library there is no network to browse or connect:
// ERROR_NO_NETWORK, as Windows answers without one.
DWORD sysWNetOpenEnum(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle);
DWORD sysWNetEnumResource(HANDLE handle, DWORD* count, void* buffer, DWORD* size);
DWORD sysWNetCloseEnum(HANDLE handle);
DWORD sysWNetConnectionDialog(HWND owner, DWORD type);
