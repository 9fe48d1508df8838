// Turning the package embedded in the program into one directory of plain
// files per installation section under the temporary directory.
#pragma once

#include <windows.h>

#include "base/text.h"

int setupUnpackPackage();
// Empty on success, else the message to show.
FixedText<600> setupWritePackageFile(HINSTANCE instance, const char* packagePath);
// 1 when the package file was provided by the developer shortcut. Its one
// body is chosen at link time (engine/variant): the release program's never
// reads the disk, only the developer build's honours a script beside it.
int setupFindDevPackage(const char* packagePath);
int setupExtractSectionArchives();
int setupUnpackSections();
void setupReadScriptInfo(const char* sectionDir);
