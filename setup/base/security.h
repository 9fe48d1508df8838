// The security descriptors applied to what the installer creates: one gives
// everybody full access, one gives everybody read and execute and
// Administrators and LocalSystem full access (both built once at start-up),
// one keeps everybody but Administrators and LocalSystem out.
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

// Only Administrators and LocalSystem, with full access, for the object and
// everything created inside it, nothing inherited from the parent: for what
// the elevated installer later loads or runs. Built on first use; null without
// NT security.
extern SECURITY_ATTRIBUTES* saAdminsOnly;
int secBuildAdminsOnlySD();
