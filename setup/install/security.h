// The two security descriptors applied to what the installer creates: one gives
// everybody full access, one gives everybody read and execute and
// Administrators and LocalSystem full access. Built once at start-up.
#pragma once

#include <windows.h>

// Null on Windows without NT security (and before the build).
extern SECURITY_ATTRIBUTES* saEveryones;
extern PSECURITY_DESCRIPTOR SDEveryones;
extern SECURITY_ATTRIBUTES* saReadExecEveryones;
extern PSECURITY_DESCRIPTOR SDReadExecEveryones;

int secBuildReadExecSD();
int secBuildEveryonesSD();
