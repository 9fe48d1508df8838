// Registry utilities: key paths, the product key's DACL, string values.
#pragma once

#include <windows.h>

// 1 on success; 0 with the Windows error code as the last error.
int regCreateKeyPath(HKEY root, const char* path);
// Gives the key the product key's descriptor (secProductKeyAttributes).
int regSetKeyDacl(HKEY root, const char* path);
int regSetString(HKEY root, const char* path, const char* name, const char* text);
int regSetDword(HKEY root, const char* path, const char* name, DWORD value);
