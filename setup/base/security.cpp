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
  for (auto& sid : sids) aclSize += 8 + GetLengthSid(sid.get());
  auto* acl = reinterpret_cast<PACL>(aclBytes);
  if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return false;
  for (DWORD i = 0; i < N; ++i) {
    void* ace = nullptr;
    if (!AddAccessAllowedAce(acl, ACL_REVISION, masks[i], sids[i].get()) || !GetAce(acl, i, &ace)) return false;
    static_cast<ACE_HEADER*>(ace)->AceFlags |= aceFlags;
  }
  return InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
}

}  // namespace

bool secBuildSid(SecSid& s, SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subs) {
  const DWORD len = GetSidLengthRequired(static_cast<UCHAR>(subs.size()));
  if (len > sizeof s.bytes) return false;
  ZeroMemory(s.bytes, sizeof s.bytes);
  if (!InitializeSid(s.get(), &authority, static_cast<BYTE>(subs.size()))) return false;
  DWORD i = 0;
  for (DWORD sub : subs) *GetSidSubAuthority(s.get(), i++) = sub;
  return true;
}

int secBuildEveryonesSD() {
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
  const DWORD masks[3] = {GENERIC_READ | GENERIC_EXECUTE, GENERIC_ALL, GENERIC_ALL};
  if (!buildDescriptor(readExecSids, masks, 0, readExecAcl, readExecSd)) return 0;
  readExecSa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &readExecSd, FALSE};
  SDReadExecEveryones = &readExecSd;
  saReadExecEveryones = &readExecSa;
  return 1;
}

int secBuildAdminsOnlySD() {
  if (GetVersion() & 0x80000000u) {
    saAdminsOnly = nullptr;
    return 1;
  }
  if (saAdminsOnly) return 1;
  if (!secBuildSid(adminsOnlySids[0], SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}) ||
      !secBuildSid(adminsOnlySids[1], SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}))
    return 0;
  // Whatever is created inside gets the same two entries.
  const DWORD masks[2] = {GENERIC_ALL, GENERIC_ALL};
  if (!buildDescriptor(adminsOnlySids, masks, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, adminsOnlyAcl,
                       adminsOnlySd))
    return 0;
  // From Windows 2000 on a directory also inherits the entries of its parent
  // unless its list is protected; NT 4.0 inherits nothing and lacks the call.
  using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (auto setControl = advapi ? reinterpret_cast<SetControlFn>(reinterpret_cast<void*>(
                                     GetProcAddress(advapi, "SetSecurityDescriptorControl")))
                               : nullptr;
      setControl && !setControl(&adminsOnlySd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return 0;
  adminsOnlySa = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &adminsOnlySd, FALSE};
  saAdminsOnly = &adminsOnlySa;
  return 1;
}
