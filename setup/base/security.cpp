/*
 * Builds the access descriptors the installer puts on files, directories and registry keys, all in
 * static storage because each absolute descriptor only points at its SIDs and ACL. secBuildSid
 * writes a SID into caller storage; buildDescriptor lays out an ACL of allow entries and a
 * descriptor over it, for the start-up builders and for KeptDescriptor. On Windows without NT
 * security (GetVersion's high bit set), the builders and getters give null attributes, so objects
 * get default security there.
 */
#include "base/security.h"

#include <array>
#include <cstdint>

SECURITY_ATTRIBUTES* saEveryones = nullptr;
PSECURITY_DESCRIPTOR SDEveryones = nullptr;
SECURITY_ATTRIBUTES* saReadExecEveryones = nullptr;
PSECURITY_DESCRIPTOR SDReadExecEveryones = nullptr;
SECURITY_ATTRIBUTES* saAdminsOnly = nullptr;

namespace {

// Static storage: the descriptors point into these for the whole run.
constexpr std::size_t kMaxSid = sizeof(SecSid::bytes);

SecSid everyoneSidForAll;
// Sized for the worst case: 8 bytes of ACL header, 8 bytes of entry header and mask, and a SID of
// up to kMaxSid (32) bytes.
alignas(4) std::uint8_t everyonesAcl[8 + 8 + kMaxSid];
SECURITY_DESCRIPTOR everyonesSd;
SECURITY_ATTRIBUTES everyonesSa;

std::array<SecSid, 3> readExecSids;
alignas(4) std::uint8_t readExecAcl[8 + 3 * (8 + kMaxSid)];
SECURITY_DESCRIPTOR readExecSd;
SECURITY_ATTRIBUTES readExecSa;

std::array<SecSid, 2> adminsOnlySids;
alignas(4) std::uint8_t adminsOnlyAcl[8 + 2 * (8 + kMaxSid)];
SECURITY_DESCRIPTOR adminsOnlySd;
SECURITY_ATTRIBUTES adminsOnlySa;

// Makes `sd` an absolute descriptor whose DACL, built in `aclBytes`, allows
// each SID its mask, in order, every entry with `aceFlags`.
template <std::size_t N>
bool buildDescriptor(std::array<SecSid, N>& sids, const DWORD (&masks)[N], BYTE aceFlags, std::uint8_t* aclBytes,
                     SECURITY_DESCRIPTOR& sd) {
  DWORD aclSize = 8;
  // This is the exact size the entries take. For three SIDs of 1, 2 and 1 sub-authorities (12, 16
  // and 12 bytes) it is 8 + 20 + 24 + 20 = 72, within the 8 + 3 × 40 = 128 reserved.
  for (auto& sid : sids) aclSize += 8 + GetLengthSid(sid.get());
  auto* acl = reinterpret_cast<PACL>(aclBytes);
  if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return false;
  for (DWORD i = 0; i < N; ++i) {
    void* ace = nullptr;
    // AddAccessAllowedAce appends, so entry i is the one just added; its inheritance flags are set
    // afterwards because that call takes none.
    if (!AddAccessAllowedAce(acl, ACL_REVISION, masks[i], sids[i].get()) || !GetAce(acl, i, &ace)) return false;
    static_cast<ACE_HEADER*>(ace)->AceFlags |= aceFlags;
  }
  return InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
}

}  // namespace

bool secBuildSid(SecSid& s, SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subs) {
  // A SID of n sub-authorities takes 8 + 4n bytes, so more than six does not fit the 32-byte
  // storage and is refused before anything is written.
  const DWORD len = GetSidLengthRequired(static_cast<UCHAR>(subs.size()));
  if (len > sizeof s.bytes) return false;
  ZeroMemory(s.bytes, sizeof s.bytes);
  if (!InitializeSid(s.get(), &authority, static_cast<BYTE>(subs.size()))) return false;
  DWORD i = 0;
  for (DWORD sub : subs) *GetSidSubAuthority(s.get(), i++) = sub;
  return true;
}

int secBuildEveryonesSD() {
  // A set high bit of GetVersion means Windows without NT security; null attributes make callers
  // use default security.
  if (GetVersion() & 0x80000000u) {
    saEveryones = nullptr;
    SDEveryones = nullptr;
    return 1;
  }
  if (!secBuildSid(everyoneSidForAll, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID})) return 0;
  const DWORD aclSize = 8 + 8 + GetLengthSid(everyoneSidForAll.get());
  auto* acl = reinterpret_cast<PACL>(everyonesAcl);
  if (!InitializeAcl(acl, aclSize, ACL_REVISION)) {
    OutputDebugStringA("EveryonesACL: Cannot init WORLD ACL !\n");
    return 0;
  }
  if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyoneSidForAll.get())) {
    OutputDebugStringA("EveryonesACL: AddAccessAllowedAce() failed !\n");
    return 0;
  }
  if (!InitializeSecurityDescriptor(&everyonesSd, SECURITY_DESCRIPTOR_REVISION)) {
    OutputDebugStringA("SDEveryones: InitializeSecurityDescriptor() failed !\n");
    return 0;
  }
  if (!SetSecurityDescriptorDacl(&everyonesSd, TRUE, acl, FALSE)) {
    OutputDebugStringA("SDEveryones: SetSecurityDescriptorDacl() failed !\n");
    return 0;
  }
  // The globals are set only after every step has succeeded; a failure leaves them as they were.
  everyonesSa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &everyonesSd, FALSE};
  SDEveryones = &everyonesSd;
  saEveryones = &everyonesSa;
  return 1;
}

int secBuildReadExecSD() {
  if (!secBuildSid(readExecSids[0], SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}) ||
      !secBuildSid(readExecSids[1], SECURITY_NT_AUTHORITY,
                {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}) ||
      !secBuildSid(readExecSids[2], SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}))
    return 0;
  // Entries in order: Everyone read and execute, Administrators full, LocalSystem full, none of
  // them inheritable. The globals change only when all steps succeed.
  const DWORD masks[3] = {GENERIC_READ | GENERIC_EXECUTE, GENERIC_ALL, GENERIC_ALL};
  if (!buildDescriptor(readExecSids, masks, 0, readExecAcl, readExecSd)) return 0;
  readExecSa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &readExecSd, FALSE};
  SDReadExecEveryones = &readExecSd;
  saReadExecEveryones = &readExecSa;
  return 1;
}

namespace {

// From Windows 2000 on a directory also inherits the entries of its parent
// unless its list is protected; NT 4.0 inherits nothing and lacks the call.
bool protectDacl(SECURITY_DESCRIPTOR& sd) {
  using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  auto setControl = advapi ? reinterpret_cast<SetControlFn>(reinterpret_cast<void*>(
                                 GetProcAddress(advapi, "SetSecurityDescriptorControl")))
                           : nullptr;
  // A missing function counts as success: the descriptor stays unprotected where Windows has no
  // parent inheritance to block.
  return !setControl || setControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

enum class Who { kAdmins, kSystem, kUsers, kEveryone };

bool buildWho(SecSid& sid, Who who) {
  switch (who) {
    case Who::kAdmins:
      return secBuildSid(sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    case Who::kSystem:
      return secBuildSid(sid, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID});
    case Who::kUsers:
      return secBuildSid(sid, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    case Who::kEveryone:
      return secBuildSid(sid, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID});
  }
  return false;
}

// A protected, inheritable descriptor kept for the run.
template <std::size_t N>
struct KeptDescriptor {
  std::array<SecSid, N> sids;
  alignas(4) std::uint8_t acl[8 + N * (8 + kMaxSid)];
  SECURITY_DESCRIPTOR sd;
  SECURITY_ATTRIBUTES sa;
  // Failure is remembered as -1, so a descriptor that could not be built is not tried again, and
  // every later call returns null.
  int state = 0;  // 0 not tried, 1 built, -1 failed

  SECURITY_ATTRIBUTES* get(const Who (&who)[N], const DWORD (&masks)[N]) {
    // This is checked before state, so Windows without NT security never builds or records
    // anything.
    if (GetVersion() & 0x80000000u) return nullptr;
    if (state == 0) {
      bool ok = true;
      // The who and mask arguments matter only on the first call; each instance below is reached
      // through a single getter with fixed arguments.
      for (std::size_t i = 0; i < N; ++i) ok = ok && buildWho(sids[i], who[i]);
      ok = ok && buildDescriptor(sids, masks, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, acl, sd) &&
           protectDacl(sd);
      sa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &sd, FALSE};
      state = ok ? 1 : -1;
    }
    return state == 1 ? &sa : nullptr;
  }
};

KeptDescriptor<3> installDirDescriptor;
KeptDescriptor<3> productKeyDescriptor;
KeptDescriptor<3> shortcutDescriptor;

}  // namespace

SECURITY_ATTRIBUTES* secInstallDirAttributes() {
  return installDirDescriptor.get({Who::kAdmins, Who::kSystem, Who::kUsers},
                                  {GENERIC_ALL, GENERIC_ALL, GENERIC_READ | GENERIC_EXECUTE});
}

SECURITY_ATTRIBUTES* secProductKeyAttributes() {
  return productKeyDescriptor.get({Who::kAdmins, Who::kSystem, Who::kEveryone},
                                  {GENERIC_ALL, GENERIC_ALL, GENERIC_READ});
}

SECURITY_ATTRIBUTES* secShortcutAttributes() {
  return shortcutDescriptor.get({Who::kAdmins, Who::kSystem, Who::kUsers}, {GENERIC_ALL, GENERIC_ALL, GENERIC_READ});
}

int secSetFileDacl(const char* path, PSECURITY_DESCRIPTOR sd) {
  // No descriptor, as without NT security, leaves the file alone and reports success.
  if (!sd) return 1;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  // Windows 2000 and later (major version 5 or more) also mark the DACL protected, so the parent's
  // inheritable entries are not merged in.
  if (LOBYTE(LOWORD(GetVersion())) >= 5) what |= PROTECTED_DACL_SECURITY_INFORMATION;
  return SetFileSecurityA(path, what, sd) ? 1 : 0;
}

int secBuildAdminsOnlySD() {
  if (GetVersion() & 0x80000000u) {
    saAdminsOnly = nullptr;
    return 1;
  }
  // Only success sets saAdminsOnly, so a failed build is tried again on the next call, unlike
  // KeptDescriptor.
  if (saAdminsOnly) return 1;
  if (!buildWho(adminsOnlySids[0], Who::kAdmins) || !buildWho(adminsOnlySids[1], Who::kSystem)) return 0;
  // Whatever is created inside gets the same two entries.
  const DWORD masks[2] = {GENERIC_ALL, GENERIC_ALL};
  if (!buildDescriptor(adminsOnlySids, masks, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, adminsOnlyAcl,
                       adminsOnlySd) ||
      !protectDacl(adminsOnlySd))
    return 0;
  adminsOnlySa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &adminsOnlySd, FALSE};
  saAdminsOnly = &adminsOnlySa;
  return 1;
}
