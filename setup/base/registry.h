// Registry utilities: key paths, the everyone DACL of a key, string values.
#pragma once

#include <windows.h>

// 1 on success; 0 with the Windows error code as the last error.
int regCreateKeyPath(HKEY root, const char* path);
int regSetKeyDacl(HKEY root, const char* path);
int regSetString(HKEY root, const char* path, const char* name, const char* text);
