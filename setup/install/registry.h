// The product's registry key and value, and the security-object steps.
#pragma once

#include <windows.h>

// 1 on success; 0 with the Windows error code as the last error.
int regCreateKeyPath(HKEY root, const char* path);
int regSetKeyDacl(HKEY root, const char* path);
int regSetString(HKEY root, const char* path, const char* name, const char* text);

int instSetupRegKeysAndAccesses();
int instSetFileSecurities();
int instSetupSecurityObjects();
