// Start-menu shortcuts of the installed programs.
#pragma once

#include <windows.h>

#include <string_view>

int instCreateStartMenu();
int instCreateStartMenuItem(const char* script, const char* line);
int shcCreateShortCut(const char* target, const char* linkPath, int folder, const char* description,
                      const char* arguments, PSECURITY_DESCRIPTOR sd);
// The folder's path with a trailing backslash into `out` (520 bytes).
int GetSpecialFolder(int folder, char* out);
// Deletes the shortcut `rel` (without ".lnk") below the special folder, or
// with `directory` set the directory `rel` there. 1 on success; else 0 with the
// Windows error code in `error` (0 when the folder itself was not found, which
// has been shown). A path that would lead outside the folder is refused with
// ERROR_ACCESS_DENIED.
int shcDeleteStartMenuEntry(const char* rel, int folder, DWORD* error, bool directory);
// A shortcut path as the script gives it, without blanks and tabs around it.
std::string_view shcTrimBlanks(std::string_view s);
