// The path and access rules every road of the installer applies, on a table
// of hostile paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pathrules.h"
#include "base/security.h"
#include "win_test_util.h"

namespace {

TEST(PathRules, CanonicalForm) {
  struct Case {
    const char* path;
    bool allowUnc;
    bool canonical;
  };
  const Case cases[] = {
      {"C:\\Tessaly\\Server", false, true},
      {"C:\\Tessaly\\Server\\", false, true},
      {"c:\\", false, true},
      {"C:\\Program Files\\Tessaly", false, true},
      {"C:\\x\\..\\..\\Windows", false, false},
      {"C:\\x\\.\\y", false, false},
      {"C:\\Tessaly.\\Server", false, false},  // Windows drops the dot: another name
      {"C:\\Tessaly \\Server", false, false},
      {"C:\\Tessaly\\\\Server", false, false},
      {"C:\\Tessaly\\Server\\\\", false, false},
      {"C:Tessaly", false, false},
      {"C:", false, false},
      {"Tessaly\\Server", false, false},
      {"\\Tessaly", false, false},
      {"C:/Tessaly", false, false},
      {"C:\\Tessaly\\Server:stream", false, false},
      {"C:\\Tess*ly", false, false},
      {"\\\\?\\C:\\Tessaly", true, false},
      {"\\\\.\\C:\\Tessaly", true, false},
      {"\\\\.\\PhysicalDrive0", true, false},
      {"\\\\SERVER7\\C$\\Tessaly\\", true, true},
      {"\\\\server7.corp.example\\share\\dir", true, true},
      {"\\\\SERVER7\\C$\\Tessaly\\", false, false},  // no share where only a drive path may stand
      {"\\\\SERVER7\\C$\\..\\x", true, false},
      {"\\\\SERVER7", true, false},
      {"\\\\SERVER7\\", true, false},
      {"\\\\\\share\\x", true, false},
  };
  // Streaming c.path names the failing row, since every row otherwise reports from this one line.
  for (const Case& c : cases) EXPECT_EQ(pathIsCanonical(c.path, c.allowUnc), c.canonical) << c.path;
}

// A bare drive, with or without its separator, counts as a root, and so does a server or server
// share with or without a trailing separator; one more component below any of them does not.
TEST(PathRules, Roots) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\", true},          {"C:", true},           {"C:\\x", false},
      {"\\\\pc\\c$", true},    {"\\\\pc\\c$\\", true}, {"\\\\pc\\c$\\x", false},
      {"\\\\pc", true},        {"\\\\pc\\", true},     {"relative", false},
  };
  for (auto [path, root] : cases) EXPECT_EQ(pathIsRoot(path), root) << path;
}

// pathIsContained judges a relative name that is to be joined to a directory. Absolute, rooted,
// colon-bearing and parent-climbing names fail with either separator, as do components made only
// of dots and spaces such as "..." or ". ."; dots inside a name, as in "a..b" or ".hidden", pass.
TEST(PathRules, NamesStayBelowTheirDirectory) {
  const std::pair<const char*, bool> names[] = {
      {"tools", true},   {"bin\\x64", true},      {"..", false},        {"a\\..\\..\\b", false},
      {"C:\\x", false},  {"\\root", false},       {"/root", false},     {"a/../../b", false},
      {"...", false},    {". .", false},          {"a..b", true},       {".hidden", true},
      {"a:b", false},    {"x\\. . .\\y", false},
  };
  for (auto [name, ok] : names) EXPECT_EQ(pathIsContained(name), ok) << name;

  struct Below {
    const char* dir;
    const char* path;
    const char* rest;  // nullptr: not below
  };
  const Below below[] = {
      {"C:\\Tessaly\\Server\\", "C:\\Tessaly\\Server\\bin\\svc.exe", "bin\\svc.exe"},
      {"C:\\Tessaly\\Server", "c:\\tessaly\\server\\svc.exe", "svc.exe"},
      {"C:\\Tessaly\\Server", "C:\\Tessaly\\ServerX\\svc.exe", nullptr},
      {"C:\\Tessaly\\Server", "C:\\Tessaly\\Server", nullptr},
      {"C:\\Tessaly\\Server", "C:\\Tessaly\\Server\\..\\..\\Windows\\evil.exe", nullptr},
      {"C:\\Tessaly\\Server", "C:\\Windows\\system32\\svchost.exe", nullptr},
      {"C:\\Tessaly\\Server", "C:\\Tessaly\\Server\\x C:\\Windows\\evil.exe", nullptr},
      {"", "C:\\x", nullptr},
  };
  // pathBelow matches the directory without regard to case or its trailing separator and returns
  // what follows the next separator. A miss, the directory itself, a climb out through "..", a
  // sibling prefix such as ServerX and an empty directory all come back empty, and the nullptr
  // rows are compared with that empty string.
  for (const Below& b : below) {
    const std::string rest(pathBelow(b.dir, b.path));
    EXPECT_EQ(rest, b.rest ? b.rest : "") << b.dir << " | " << b.path;
  }
  // pathIsAtOrBelow also accepts the directory itself, but "Mainly" shows that the match must end
  // at a separator, and a parent does not count as below its child.
  EXPECT_TRUE(pathIsAtOrBelow("C:\\Inst\\Data\\Main", "C:\\Inst\\Data\\Main\\"));
  EXPECT_TRUE(pathIsAtOrBelow("C:\\Inst\\Data\\Main\\", "c:\\inst\\data\\main\\sub"));
  EXPECT_FALSE(pathIsAtOrBelow("C:\\Inst\\Data\\Main", "C:\\Inst\\Data\\Mainly"));
  EXPECT_FALSE(pathIsAtOrBelow("C:\\Inst\\Data\\Main", "C:\\Inst\\Data"));
}

// Builds a SID of the NT authority from its sub-authorities.
SecSid ntSid(std::initializer_list<DWORD> subs) {
  SecSid sid;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
  // void.
  EXPECT_TRUE(secBuildSid(sid, SECURITY_NT_AUTHORITY, subs));
  return sid;
}

TEST(PathRules, TrustedOwners) {
  SecSid admins = ntSid({32, 544});
  SecSid system = ntSid({18});
  SecSid installer = ntSid({80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u});
  SecSid users = ntSid({32, 545});
  SecSid me = ntSid({21, 1111, 2222, 3333, 1001});
  SecSid someoneElse = ntSid({21, 1111, 2222, 3333, 1002});
  SecSid everyone;
  ASSERT_TRUE(secBuildSid(everyone, SECURITY_WORLD_SID_AUTHORITY, {0}));
  struct Case {
    SecSid* owner;
    bool trusted;
  };
  const Case cases[] = {{&admins, true},      {&system, true},      {&installer, true}, {&me, true},
                        {&someoneElse, false}, {&users, false},      {&everyone, false}};
  // The second argument is the current user's SID. The administrators, system and installer SIDs
  // and the user's own SID pass. An account that differs from the user only in its last
  // sub-authority fails, as do the users group and everyone.
  for (const Case& c : cases) EXPECT_EQ(pathIsTrustedOwner(c.owner->get(), me.get()), c.trusted);
  // A null SID in either place is refused rather than compared.
  EXPECT_FALSE(pathIsTrustedOwner(me.get(), nullptr));
  EXPECT_FALSE(pathIsTrustedOwner(nullptr, me.get()));
}

TEST(PathRules, InstallDirectoryVerdicts) {
  TempDir dir("pathrules");
  const std::string existing = dir.path() + "\\Server";
  // The result goes unchecked; the kUsable rows and the owner and link checks below rely on the
  // directory existing.
  CreateDirectoryA(existing.c_str(), nullptr);
  struct Case {
    std::string path;
    bool allowUnc;
    PathVerdict verdict;
  };
  const std::vector<Case> cases = {
      {existing, false, PathVerdict::kUsable},
      {existing + "\\", false, PathVerdict::kUsable},
      {existing + "\\not\\made\\yet", false, PathVerdict::kUsable},
      {existing + "\\..\\..\\..", false, PathVerdict::kNotCanonical},
      {existing + ".", false, PathVerdict::kNotCanonical},
      {"\\\\?\\" + existing, true, PathVerdict::kNotCanonical},
      {"C:\\", false, PathVerdict::kRoot},
      {"\\\\pc\\share\\", true, PathVerdict::kRoot},
  };
  for (const Case& c : cases) EXPECT_EQ(pathCheckInstallDir(c.path.c_str(), c.allowUnc), c.verdict) << c.path;
  // What Windows makes for this process belongs to it.
  EXPECT_TRUE(pathHasTrustedOwner(existing.c_str()));
  EXPECT_FALSE(pathHasLink(existing.c_str()));
}

}  // namespace
