// Start-menu shortcuts of the installed programs.
#pragma once

#include <windows.h>

int instCreateStartMenu();
int instCreateStartMenuItem(const char* script, const char* line);
int shcCreateShortCut(const char* target, const char* linkPath, int folder, const char* description,
                      const char* arguments, PSECURITY_DESCRIPTOR sd);
// The folder's path with a trailing backslash into `out` (520 bytes).
int GetSpecialFolder(int folder, char* out);
