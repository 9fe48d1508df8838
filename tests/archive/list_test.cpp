/*
 * Runs pkfList over archives built by the fixture, one parameterised test per table row. A row
 * with an empty message expects the listed names in archive order. Any other row expects a null
 * list and exactly that message, with {A} replaced by the archive's path. Every row also checks
 * that the archive file is byte-for-byte unchanged, and a separate test covers an archive that
 * does not exist.
 */
#include <gtest/gtest.h>

#include <functional>

#include "archive_fixture.h"
#include "pkf.h"

namespace {

struct ListCase {
  const char* label;
  std::function<std::string()> bytes;
  std::vector<std::string> names;
  std::string message;  // {A}: the archive path
};

std::vector<ListCase> listCases() {
  // In the table below, f8 is the expected text for the archive-level rows (header length, empty
  // file, magic) and f4 for the entry-level ones.
  const std::string f4 = "Wrong file format[4] ({A})";
  const std::string f8 = "Wrong file format[8] ({A})";
  auto one = [] { return makeEntry("one.txt", textData(1000, 1)); };
  auto two = [] { return makeEntry("two.bin", noiseData(20000, 2)); };
  return {
      {"header only", [] { return archiveHeader(); }, {}, ""},
      {"two entries", [=] { return archiveOf({one(), two()}); }, {"one.txt", "two.bin"}, ""},
      {"header length 8", [=] { return archiveHeader(8) + entryBytes(one()); }, {"one.txt"}, ""},
      {"header length 4096", [=] { return archiveHeader(4096) + entryBytes(one()); }, {"one.txt"}, ""},
      {"header length 7", [=] { return archiveHeader(7) + entryBytes(one()); }, {}, f8},
      {"header length 4097", [=] { return archiveHeader(4097) + entryBytes(one()); }, {}, f8},
      {"empty file", [] { return std::string(); }, {}, f8},
      {"wrong magic", [] { return "XSPK" + archiveHeader().substr(4); }, {}, f8},
      {"entry header 600",
       [=] {
         auto e = one();
         // 600 is accepted where 511 is not; the 88 filler bytes make up the difference from 512.
         e.headerSize = 600;
         e.headerTail = std::string(88, 'j');
         return archiveOf({e, two()});
       },
       {"one.txt", "two.bin"}, ""},
      {"entry header 511",
       [=] {
         auto e = one();
         e.headerSize = 511;
         return archiveOf({e});
       },
       {}, f4},
      {"cut inside an entry header", [=] { return archiveOf({one()}) + "FBEG"; }, {}, f4},
      {"wrong entry magic",
       [=] {
         std::string bytes = archiveOf({one()});
         // Byte 257 lies in the first entry's header, just after the 256-byte archive header.
         bytes[257] = 'b';
         return bytes;
       },
       {}, f4},
      {"byte 304 set",
       [=] {
         auto e = one();
         e.byte304 = 1;
         return archiveOf({e});
       },
       {}, "Too long filename found"},
      {"name of 260 characters",
       [] { return archiveOf({makeEntry(std::string(260, 'L'), "x")}); },
       {std::string(260, 'L')}, ""},
      {"blocks are not examined",
       [=] {
         auto e = one();
         e.fileChecksum ^= 1;
         // The checksum and a stored byte are both damaged, yet listing succeeds, because listing
         // does not read the blocks.
         e.stored[5] ^= 0x40;
         return archiveOf({e});
       },
       {"one.txt"}, ""},
      {"stored size beyond the end",
       [=] {
         auto e = two();
         // One byte more than the archive holds.
         e.storedSize += 1;
         return archiveOf({e});
       },
       {}, f4},
      {"entry header beyond the end",
       [=] {
         auto e = one();
         // A header longer than the whole archive.
         e.headerSize = 4000;
         return archiveOf({e});
       },
       {}, f4},
  };
}

class ListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTable, ListsOrFails) {
  const ListCase& c = GetParam();
  ScratchDir dir;
  std::string archive = dir.file("case.pkf");
  std::string bytes = c.bytes();
  writeFile(archive, bytes);
  char msg[1024] = "";
  PkfNameList list = pkfList(archive.c_str(), msg, sizeof msg);
  if (c.message.empty()) {
    ASSERT_NE(list, nullptr) << msg;
    EXPECT_EQ(listItems(list.get()), c.names);
  } else {
    EXPECT_EQ(list, nullptr);
    std::string expected = c.message;
    // Only the first {A} is replaced.
    if (auto at = expected.find("{A}"); at != std::string::npos) expected.replace(at, 3, archive);
    EXPECT_EQ(std::string(msg), expected);
  }
  EXPECT_EQ(readFile(archive), bytes) << "listing must not modify the archive";
}

INSTANTIATE_TEST_SUITE_P(Archives, ListTable, ::testing::ValuesIn(listCases()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "header
                           // length 8" becomes header_length_8.
                           std::string name = info.param.label;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(List, MissingArchive) {
  ScratchDir dir;
  std::string missing = dir.file("none.pkf");
  char msg[512] = "";
  EXPECT_EQ(pkfList(missing.c_str(), msg, sizeof msg), nullptr);
  // The message ends with the open error code, fileNotFound from the fixture, in parentheses.
  EXPECT_EQ(std::string(msg), "Cannot open file " + missing + " (" + std::to_string(fileNotFound) + ")");
}

}  // namespace
