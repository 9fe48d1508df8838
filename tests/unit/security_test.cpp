#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/security.h"

namespace {

struct Ace {
  ACCESS_MASK mask;
  std::string sid;
};

std::string sidText(PSID sid) {
  auto* auth = GetSidIdentifierAuthority(sid);
  std::string s = "S-1-" + std::to_string(auth->Value[5]);
  for (UCHAR i = 0; i < *GetSidSubAuthorityCount(sid); ++i)
    s += "-" + std::to_string(*GetSidSubAuthority(sid, i));
  return s;
}

std::vector<Ace> daclOf(PSECURITY_DESCRIPTOR sd, bool exactFlags = true) {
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
    if (exactFlags) EXPECT_EQ(ace->Header.AceFlags, 0);
    aces.push_back({ace->Mask, sidText(&ace->SidStart)});
  }
  return aces;
}

TEST(Security, EveryoneGetsFullAccess) {
  ASSERT_EQ(secBuildEveryonesSD(), 1);
  ASSERT_NE(saEveryones, nullptr);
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

}  // namespace
