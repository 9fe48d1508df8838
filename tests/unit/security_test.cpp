/*
 * Tests the security descriptors the installer builds and the places where it applies them. daclOf
 * and inheritableDacl read each descriptor's DACL back, check the type and flags of every entry,
 * and turn it into a mask and a SID string through sidText. The tests then compare these entries,
 * in order, with the expected list. The last tests apply descriptors to a real registry key and to
 * the temporary directory on C:, resetting the shared context first.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/registry.h"
#include "base/security.h"
#include "box_script.h"
#include "context_reset.h"
#include "control/env_checks.h"
#include "win_test_util.h"

namespace {

struct Ace {
  ACCESS_MASK mask;
  std::string sid;
};

// Builds the SID's text form, reading only the last byte of the identifier authority, which covers
// the authorities 1 and 5 used here.
std::string sidText(PSID sid) {
  auto* auth = GetSidIdentifierAuthority(sid);
  std::string s = "S-1-" + std::to_string(auth->Value[5]);
  for (UCHAR i = 0; i < *GetSidSubAuthorityCount(sid); ++i)
    s += "-" + std::to_string(*GetSidSubAuthority(sid, i));
  return s;
}

// The entries of a descriptor's DACL, each checked to allow and to carry
// `flags` (its inheritance).
std::vector<Ace> daclOf(PSECURITY_DESCRIPTOR sd, BYTE flags = 0) {
  // defaulted starts TRUE so that the check below fails if the call leaves it untouched.
  BOOL present = FALSE, defaulted = TRUE;
  PACL acl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  std::vector<Ace> aces;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* p = nullptr;
    GetAce(acl, i, &p);
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, flags);
    // The ACE holds its SID inline, starting at SidStart.
    aces.push_back({ace->Mask, sidText(&ace->SidStart)});
  }
  return aces;
}

TEST(Security, EveryoneGetsFullAccess) {
  ASSERT_EQ(secBuildEveryonesSD(), 1);
  ASSERT_NE(saEveryones, nullptr);
  // 12 is sizeof(SECURITY_ATTRIBUTES) in a 32-bit build: a DWORD, a pointer and a BOOL.
  EXPECT_EQ(saEveryones->nLength, 12u);
  EXPECT_EQ(saEveryones->lpSecurityDescriptor, SDEveryones);
  EXPECT_FALSE(saEveryones->bInheritHandle);
  const auto aces = daclOf(SDEveryones);
  ASSERT_EQ(aces.size(), 1u);
  EXPECT_EQ(aces[0].mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
  EXPECT_EQ(aces[0].sid, "S-1-1-0");
}

TEST(Security, ReadExecuteForEveryoneFullForAdministratorsAndSystem) {
  ASSERT_EQ(secBuildReadExecSD(), 1);
  ASSERT_NE(saReadExecEveryones, nullptr);
  EXPECT_EQ(saReadExecEveryones->lpSecurityDescriptor, SDReadExecEveryones);
  const auto aces = daclOf(SDReadExecEveryones);
  ASSERT_EQ(aces.size(), 3u);
  EXPECT_EQ(aces[0].mask, static_cast<ACCESS_MASK>(GENERIC_READ | GENERIC_EXECUTE));
  EXPECT_EQ(aces[0].sid, "S-1-1-0");
  EXPECT_EQ(aces[1].mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
  EXPECT_EQ(aces[1].sid, "S-1-5-32-544");
  EXPECT_EQ(aces[2].mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
  EXPECT_EQ(aces[2].sid, "S-1-5-18");
}

TEST(Security, OnlyAdministratorsAndSystemInsideAndNothingInherited) {
  ASSERT_EQ(secBuildAdminsOnlySD(), 1);
  ASSERT_NE(saAdminsOnly, nullptr);
  EXPECT_FALSE(saAdminsOnly->bInheritHandle);
  PSECURITY_DESCRIPTOR sd = saAdminsOnly->lpSecurityDescriptor;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing from the drive's root
  BOOL present = FALSE, defaulted = TRUE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted));
  ASSERT_NE(acl, nullptr);
  std::vector<std::string> sids;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* p = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &p));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);  // and to what is inside
    EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    sids.push_back(sidText(&ace->SidStart));
  }
  // The order is part of the expectation: administrators first, then the system.
  EXPECT_EQ(sids, (std::vector<std::string>{"S-1-5-32-544", "S-1-5-18"}));
}

std::vector<Ace> inheritableDacl(PSECURITY_DESCRIPTOR sd) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing from the parent
  return daclOf(sd, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);  // and to what is inside
}

// What the installation makes that the elevated run, the services or the
// next run trust: only administrators and the system may change it.
TEST(Security, WhatTheInstallationTrustsIsAdministratorsOnly) {
  struct Case {
    const char* what;
    SECURITY_ATTRIBUTES* (*attributes)();
    std::vector<std::pair<ACCESS_MASK, std::string>> aces;
  };
  const Case cases[] = {
      {"installation directory", secInstallDirAttributes,
       {{GENERIC_ALL, "S-1-5-32-544"}, {GENERIC_ALL, "S-1-5-18"}, {GENERIC_READ | GENERIC_EXECUTE, "S-1-5-32-545"}}},
      {"product key", secProductKeyAttributes,
       {{GENERIC_ALL, "S-1-5-32-544"}, {GENERIC_ALL, "S-1-5-18"}, {GENERIC_READ, "S-1-1-0"}}},
      {"shortcuts", secShortcutAttributes,
       {{GENERIC_ALL, "S-1-5-32-544"}, {GENERIC_ALL, "S-1-5-18"}, {GENERIC_READ, "S-1-5-32-545"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SECURITY_ATTRIBUTES* sa = c.attributes();
    ASSERT_NE(sa, nullptr);
    // A second call must return the same pointer, so each attributes function builds its
    // descriptor once and keeps it.
    EXPECT_EQ(sa, c.attributes());  // built once
    EXPECT_FALSE(sa->bInheritHandle);
    std::vector<std::pair<ACCESS_MASK, std::string>> got;
    // secDescriptorOf gives the descriptor that the attributes point to. Its entries must be
    // protected from the parent and inheritable, and they are compared in order.
    for (const Ace& ace : inheritableDacl(secDescriptorOf(sa))) got.push_back({ace.mask, ace.sid});
    EXPECT_EQ(got, c.aces);
  }
}

// The key that tells the next elevated run where the installation is: as
// the registry keeps its rights (Wine keeps a key's descriptor while its
// server runs), nobody but administrators and the system may write it.
TEST(Security, TheProductKeyIsWritableByAdministratorsOnly) {
  resetContext();
  ctx.isNT = true;
  // The process id in the key name keeps concurrent test runs apart.
  const std::string path = "Software\\UnitProductKey" + std::to_string(GetCurrentProcessId());
  ASSERT_EQ(regCreateKeyPath(HKEY_CURRENT_USER, path.c_str()), 1);
  ASSERT_EQ(regSetKeyDacl(HKEY_CURRENT_USER, path.c_str()), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &key), ERROR_SUCCESS);
  DWORD size = 0;
  // The first call only learns the size. The buffer gets at least one byte, so data() is never
  // null if the size stays zero.
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<std::uint8_t> sd(size ? size : 1);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, sd.data(), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  // The key can be deleted before its DACL is examined because the descriptor has already been
  // copied into sd.
  RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl);
  // Any allowed entry that grants any of these rights counts as a writer; deny entries are
  // ignored.
  constexpr ACCESS_MASK kWrites = GENERIC_ALL | GENERIC_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | WRITE_DAC |
                                  WRITE_OWNER | DELETE;
  std::vector<std::string> writers;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* p = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &p));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (ace->Mask & kWrites))
      writers.push_back(sidText(&ace->SidStart));
  }
  // One SID may appear in several entries, so the writers are sorted and deduplicated. S-1-5-18
  // sorts first because '1' precedes '3'.
  std::sort(writers.begin(), writers.end());
  writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
  EXPECT_EQ(writers, (std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}));
}

// The temporary directory holds what the elevated installer loads and copies:
// what another user left there goes before it is made anew (the test prefix's
// only fixed disk is C:).
TEST(Security, TheTemporaryDirectoryIsMadeAfresh) {
  resetContext();
  const std::string temp = "C:\\$TSSRVS$.TMP";
  // Removing the tree first clears what an earlier run left.
  fsDeleteTree(temp.c_str());
  CreateDirectoryA(temp.c_str(), nullptr);
  CreateDirectoryA((temp + "\\Main").c_str(), nullptr);
  writeFile(temp + "\\Main\\version.dll", "planted");
  writeFile(temp + "\\tssupgr.dll", "planted");
  // Afterwards the old files and subdirectory are gone, while the directory itself exists again at
  // the same path.
  ASSERT_TRUE(setupPrepareTempDir());
  EXPECT_EQ(ctx.tempDir.c_str(), temp);
  EXPECT_TRUE(exists(temp));
  EXPECT_FALSE(exists(temp + "\\Main"));
  EXPECT_FALSE(exists(temp + "\\tssupgr.dll"));
  // RemoveDirectoryA only removes an empty directory, and the checks above leave it empty.
  RemoveDirectoryA(temp.c_str());
}

TEST(Security, ATemporaryPathThatIsNoPlainDirectoryRefuses) {
  resetContext();
  ctx.english = true;
  const std::string temp = "C:\\$TSSRVS$.TMP";
  fsDeleteTree(temp.c_str());
  // A plain file holds the directory's name, so no directory can be made there.
  writeFile(temp, "somebody's file");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_FALSE(setupPrepareTempDir());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot create temporary directories!");
  EXPECT_TRUE(ctx.tempDir.empty());  // the exit has nothing of ours to delete
  // The file stays in place and is not replaced by a directory.
  EXPECT_EQ(GetFileAttributesA(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  DeleteFileA(temp.c_str());
}

}  // namespace
