/*
 * Tests for the file-system helpers: appending a backslash, making nested directories, deleting a
 * tree, holding a directory open, mask matching and size assembly. Directory tests work inside
 * TempDir scratch areas. fsCreatePath needs the everyone descriptor built first, which is why that
 * test resets the context and builds it before calling.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "context_reset.h"
#include "base/find.h"
#include "base/fs.h"
#include "base/security.h"
#include "win_test_util.h"

namespace {

// A backslash is added only to a non-empty path that lacks one, and the raw-buffer and FixedText
// overloads must agree on every row.
TEST(Fs, AddBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"C:", "C:\\"}, {"C:\\a", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}};
  for (auto [in, out] : cases) {
    char buf[16];
    lstrcpyA(buf, in);
    fsAddBackslash(buf, sizeof buf);
    EXPECT_STREQ(buf, out);
    FixedText<16> t(in);
    fsAddBackslash(t);
    EXPECT_STREQ(t.c_str(), out);
  }
  // Four bytes hold "abc" and its terminator, so there is no room for the backslash and the text
  // stays as it was.
  char full[4] = "abc";
  fsAddBackslash(full, sizeof full);  // no room: unchanged, still terminated
  EXPECT_STREQ(full, "abc");
}

TEST(Fs, CreatePathMakesEveryMissingLevel) {
  resetContext();
  ASSERT_TRUE(secBuildEveryonesSD());
  TempDir dir("mkpath");
  // Every missing level is made in one call, and returns 1; calling again on the existing path,
  // with a trailing backslash, also returns 1.
  EXPECT_EQ(fsCreatePath((dir.path() + "\\a\\b\\c").c_str(), saEveryones), 1);
  EXPECT_TRUE(exists(dir.path() + "\\a\\b\\c"));
  EXPECT_EQ(fsCreatePath((dir.path() + "\\a\\b\\c\\").c_str(), saEveryones), 1);  // existing is fine

  SetLastError(0);
  // A path without a drive root is rejected with ERROR_INVALID_PARAMETER, and the error is cleared
  // first so the check sees the helper's own value.
  EXPECT_EQ(fsCreatePath("relative\\dir", saEveryones), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A file in the way fails the whole path.
  writeFile(dir.path() + "\\file", "x");
  EXPECT_EQ(fsCreatePath((dir.path() + "\\file\\sub").c_str(), saEveryones), 0);
}

// Read-only files deep in the tree are removed and the root goes too, with result 1.
TEST(Fs, DeleteTreeRemovesReadOnlyFilesButNotDotDirectories) {
  TempDir scratch("deltree");
  const std::string root = scratch.path() + "\\tree";
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\sub").c_str(), nullptr);
  CreateDirectoryA((root + "\\sub\\deeper").c_str(), nullptr);
  writeFile(root + "\\a.txt", "a");
  writeFile(root + "\\sub\\deeper\\ro.bin", "b");
  SetFileAttributesA((root + "\\sub\\deeper\\ro.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fsDeleteTree((root + "\\").c_str()), 1);
  EXPECT_FALSE(exists(root));

  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\.keep").c_str(), nullptr);
  writeFile(root + "\\b.txt", "b");
  // A directory whose name starts with a dot is skipped, so the root stays and the result is 0,
  // although the other files are deleted.
  EXPECT_EQ(fsDeleteTree(root.c_str()), 0);
  EXPECT_TRUE(exists(root + "\\.keep"));
  EXPECT_FALSE(exists(root + "\\b.txt"));
  // Nor does the scratch directory's own clean-up take it: a later run with
  // the same process number would find it there.
  RemoveDirectoryA((root + "\\.keep").c_str());

  // An empty path deletes nothing and returns 0.
  EXPECT_EQ(fsDeleteTree(""), 0);
}

TEST(Fs, AHeldDirectoryCannotBeSwappedWhileItIsEmptied) {
  // Tree deletion holds each directory while it deletes what the listing
  // found: nobody may rename it and put a link to another tree in its place.
  TempDir scratch("hold");
  const std::string dir = scratch.path() + "\\held", other = scratch.path() + "\\moved";
  CreateDirectoryA(dir.c_str(), nullptr);
  writeFile(dir + "\\file", "x");
  {
    // The returned handle closes when it leaves scope; until then the rename fails and the
    // contents stay.
    const UniqueFile held = fsHoldDirectory(dir.c_str());
    ASSERT_TRUE(held);
    EXPECT_FALSE(MoveFileA(dir.c_str(), other.c_str()));
    EXPECT_TRUE(exists(dir + "\\file"));
  }
  // Once the hold is gone, the same rename succeeds.
  EXPECT_TRUE(MoveFileA(dir.c_str(), other.c_str()));
  EXPECT_FALSE(fsHoldDirectory((other + "\\file").c_str()));  // a file is no directory to hold
  EXPECT_FALSE(fsHoldDirectory(dir.c_str()));                   // nor is nothing
}

}  // namespace

// Matching covers the whole name and ignores letter case: "*" takes any run, even an empty one,
// "?" exactly one character, and an empty mask matches only an empty name.
TEST(Fs, NameMatchesAMaskByItsLongNameOnly) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.prp", "props.prp", true},       {"*.prp", "PROPS.PRP", true},    {"*.prp", "notes.prproj", false},
      {"*.prp", "prp", false},            {"*.ch", "a.b.ch", true},        {"*.ch", "x.chm", false},
      {"a?c", "abc", true},               {"a?c", "ac", false},            {"*", "", true},
      {"*a*b", "xxaxxbxb", true},         {"*a*b", "xxaxxbx", false},      {"", "", true},
      {"", "x", false},                   {"*.*", "readme.txt", true},     {"\xC0*.txt", "\xE0\xE1.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fsNameMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

// The size is the high word shifted left by 32 plus the low word; all bits set gives the largest
// 64-bit value.
TEST(Fs, EntrySizeCountsTheHighPart) {
  struct Case {
    DWORD high, low;
    std::uint64_t size;
  } cases[] = {{0, 5, 5}, {1, 0, 1ull << 32}, {1, 5, (1ull << 32) + 5}, {0xFFFFFFFF, 0xFFFFFFFF, ~0ull}};
  for (const Case& c : cases) {
    WIN32_FIND_DATAA fd{};
    fd.nFileSizeHigh = c.high;
    fd.nFileSizeLow = c.low;
    EXPECT_EQ(fsEntrySize(fd), c.size);
  }
}
