/*
 * Checks that archive entry names which could escape the destination or name the wrong file are
 * refused by both extraction and listing, with the same message. Each case archives first.txt
 * followed by the name under test. A refused name must leave the destination empty, so the good
 * entry before it is not left behind, and nothing may appear beside the destination. The second
 * part checks that lists made by PkfNamesBuilder walk back through PkfNames in insertion order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "pkf.h"
#include "pkf_names.h"

namespace {

struct NameCase {
  std::string name;
  bool safe;
};

// Unsafe rows cover empty and dot names, separators of either kind, colons, control characters,
// trailing dots or blanks, and device names in any letter case, with or without an extension; the
// safe rows are near misses that pass, such as COM10, LPT, nul_ and a..b.
const NameCase nameCases[] = {
    {"", false},
    {".", false},
    {"..", false},
    {"../up.txt", false},
    {"..\\up.txt", false},
    {"sub/file", false},
    {"sub\\file", false},
    {"c:file", false},
    {"file.txt:stream", false},
    {"tab\there", false},
    {"line\nbreak", false},
    {std::string("\x01"), false},
    {"del\x7f", false},
    {"trailing.", false},
    {"trailing ", false},
    {"...", false},
    {"CON", false},
    {"con.txt", false},
    {"Nul", false},
    {"aux .log", false},
    {"PRN.x.y", false},
    {"COM1", false},
    {"lpt9.dat", false},
    {"CONIN$", false},
    {"conout$.txt", false},
    {"a..b", true},
    {"...x", true},
    {".profile", true},
    {"CONFIG.SYS", true},
    {"COM10", true},
    {"LPT", true},
    {"nul_", true},
    {"name with blanks.txt", true},
    {"x.y.z", true},
    {std::string(150, 'n'), true},
};

// Control characters become '?' and the name is cut to 40 characters, so the trace for "tab\there"
// reads tab?here.
std::string label(const std::string& name) {
  std::string text;
  for (unsigned char c : name) text += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return "name \"" + text.substr(0, 40) + "\"";
}

TEST(EntryNames, UnsafeNamesAreRefusedByExtractionWithNothingWritten) {
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(label(c.name));
    ScratchDir dir;
    std::string inbox = dir.subdir("in");
    std::string archive = inbox + separator + "names.pkf";
    writeFile(archive, archiveOf({makeEntry("first.txt", "first"), makeEntry(c.name, "payload")}));
    std::string dest = dir.subdir("out");
    char msg[1024] = "";
    PkfNameList list = pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg);
    EXPECT_EQ(list != nullptr, c.safe) << msg;
    if (c.safe) {
      // Sorted before comparing, since c.name may sort before or after first.txt.
      std::vector<std::string> expected = {c.name, "first.txt"};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(filesIn(dest), expected);
    } else {
      EXPECT_EQ(std::string(msg), "Wrong filename found (" + archive + ")");
      EXPECT_TRUE(filesIn(dest).empty());
    }
    // Nothing may appear beside the destination either.
    EXPECT_EQ(filesIn(dir.str()), (std::vector<std::string>{"in", "out"}));
    EXPECT_EQ(filesIn(inbox), std::vector<std::string>{"names.pkf"});
  }
}

TEST(EntryNames, ListingRefusesWhatExtractionRefuses) {
  ScratchDir dir;
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(label(c.name));
    // One archive path, rewritten for each case inside a shared ScratchDir.
    std::string archive = dir.file("names.pkf");
    writeFile(archive, archiveOf({makeEntry("first.txt", "first"), makeEntry(c.name, "payload")}));
    char msg[1024] = "";
    PkfNameList list = pkfList(archive.c_str(), msg, sizeof msg);
    EXPECT_EQ(list != nullptr, c.safe) << msg;
    if (c.safe)
      EXPECT_EQ(listItems(list.get()), (std::vector<std::string>{"first.txt", c.name}));
    else
      EXPECT_EQ(std::string(msg), "Wrong filename found (" + archive + ")");
  }
}

}  // namespace

namespace {

std::vector<std::string> walk(const char* list) {
  std::vector<std::string> out;
  for (const char* s : PkfNames(list)) out.emplace_back(s);
  return out;
}

TEST(NameLists, BuiltListsWalkBackInOrder) {
  EXPECT_TRUE(walk(nullptr).empty());
  // A null pointer and a list holding only its terminating NUL both walk as empty.
  EXPECT_TRUE(walk("\0").empty());
  PkfNamesBuilder empty;
  EXPECT_TRUE(walk(empty.data()).empty());
  EXPECT_TRUE(walk(empty.release().get()).empty());

  PkfNamesBuilder b;
  b.add("first");
  b.add("x");
  EXPECT_EQ(walk(b.data()), (std::vector<std::string>{"first", "x"}));
  b.add("third one");
  const PkfNameList list = b.release();
  EXPECT_EQ(walk(list.get()), (std::vector<std::string>{"first", "x", "third one"}));
  // 19 bytes: "first" and its NUL (6), "x" and its NUL (2), "third one" and its NUL (10), and the
  // list's final NUL (1).
  EXPECT_EQ(std::memcmp(list.get(), "first\0x\0third one\0\0", 19), 0);
}

}  // namespace
