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

// A SID in caller storage, of up to six sub-authorities (a service's own SID
// has six).
struct SecSid {
  alignas(4) std::uint8_t bytes[8 + 4 * 6];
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

// The descriptors that keep what the elevated run installs, loads or trusts
// out of other users' hands. Each is built on first use and kept for the run;
// null without NT security. Inherited by what is created inside, nothing
// inherited from the parent.
//
// Administrators and LocalSystem full, Users read and execute: the
// installation directory and every directory of it but the shared data
// directories.
SECURITY_ATTRIBUTES* secInstallDirAttributes();
// Administrators and LocalSystem full, Everyone read: the product's registry
// key, which tells the next elevated run where the installation is.
SECURITY_ATTRIBUTES* secProductKeyAttributes();
// Administrators and LocalSystem full, Users read: the Start-menu shortcuts
// and their folders.
SECURITY_ATTRIBUTES* secShortcutAttributes();
// The descriptor of one of the attributes above, or null.
inline PSECURITY_DESCRIPTOR secDescriptorOf(const SECURITY_ATTRIBUTES* sa) {
  return sa ? sa->lpSecurityDescriptor : nullptr;
}
// Sets the DACL of a file or directory to that of `sd` (nothing without
// one), protected from the parent's entries where Windows knows that (2000
// and later). 0 with the last error set.
int secSetFileDacl(const char* path, PSECURITY_DESCRIPTOR sd);

