// The two security descriptors applied to what the installer creates: one gives
// everybody full access, one gives everybody read and execute and
// Administrators and LocalSystem full access. Built once at start-up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

// Null on Windows without NT security (and before the build).
extern SECURITY_ATTRIBUTES* saEveryones;
extern PSECURITY_DESCRIPTOR SDEveryones;
extern SECURITY_ATTRIBUTES* saReadExecEveryones;
extern PSECURITY_DESCRIPTOR SDReadExecEveryones;

// A SID in caller storage, of up to two sub-authorities.
struct SecSid {
  alignas(4) std::uint8_t bytes[8 + 4 * 2];
  PSID get() { return bytes; }
};
bool secBuildSid(SecSid& sid, SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subs);

int secBuildReadExecSD();
int secBuildEveryonesSD();
