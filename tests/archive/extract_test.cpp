/*
 * Runs pkfExtractAll and pkfExtractFile on archives assembled byte by byte with fixture helpers,
 * many of them deliberately damaged. A table maps each archive either to the names it must extract
 * or to the exact message it must fail with. A parameterized test runs each row and checks that a
 * failure leaves the destination empty. Further tests flip every stored byte, record progress
 * offsets through a callback, and check restored times and attributes, destination and path length
 * limits, and message truncation. Others extract one entry at a time from a handle positioned past
 * the header, and check the refusals to follow links or overwrite the archive itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "archive_fixture.h"
#include "pkf.h"
#include "pkf_file.h"

namespace {

// The result of one pkfExtractAll call: the returned name list (null on failure) and the message
// text.
struct Extraction {
  PkfNameList list;
  std::string msg;
};

// The progress callback and its data default to null, so most tests run without one.
Extraction extractAll(const std::string& archive, const char* dest,
                      PkfProgressFn progress = nullptr, void* data = nullptr) {
  char msg[2048] = "";
  Extraction result;
  result.list = pkfExtractAll(archive.c_str(), dest, msg, sizeof msg, progress, data);
  result.msg = msg;
  return result;
}

std::string format6(const std::string& archive) { return "Wrong file format[6] (" + archive + ")"; }

// Builds a one-entry archive whose stored stream is exactly the given bytes instead of one
// produced from the data.
std::string withBlocks(const std::string& name, const std::string& data,
                       const std::string& stored) {
  return archiveOf({makeEntryFromStored(name, data, stored)});
}

// What an archive made of these bytes must extract to: the names, in order,
// or the message (with {A} standing for the archive path, {D} for the
// destination and its separator).
struct ExtractCase {
  const char* label;
  // Called inside each test run, so every case gets freshly built bytes.
  std::function<std::string()> bytes;
  // The paths expected in the returned list, in archive order; empty when failure is expected.
  std::vector<std::string> names;
  // Empty means success is expected; otherwise this is the exact failure message with
  // placeholders.
  std::string message;
};

// Each search starts again from the front, so every placeholder is replaced; "Wrong ({A})" with
// archive /t/a.pkf becomes "Wrong (/t/a.pkf)".
std::string expand(std::string text, const std::string& archive, const std::string& dest) {
  for (auto at = text.find("{A}"); at != std::string::npos; at = text.find("{A}"))
    text.replace(at, 3, archive);
  for (auto at = text.find("{D}"); at != std::string::npos; at = text.find("{D}"))
    text.replace(at, 3, dest + separator);
  return text;
}

// The checksum message for an entry whose recorded sums were XORed with the
// given masks ({D} stands for the destination and its separator).
std::string checksumMessage(const std::string& name, const EntrySpec& entry,
                            std::uint32_t storedMask, std::uint32_t fileMask) {
  // 200 bytes hold the fixed text plus four hex words of at most 8 digits each.
  char text[200];
  // Each pair gives the sum of the intact entry, then that sum XORed with the mask, which is what
  // the damaged header holds; a fileMask of 0x100 on a sum of 0x1234 gives NC(1234,1334).
  std::snprintf(text, sizeof text, ") checksum  CC(%X,%X) NC(%X,%X)", entry.storedChecksum,
                entry.storedChecksum ^ storedMask, entry.fileChecksum,
                entry.fileChecksum ^ fileMask);
  return "Wrong file ({D}" + name + text;
}

const std::string text40k = textData(40000, 7);

std::vector<ExtractCase> extractCases() {
  // The message families: 7 for a bad archive header, 5 for a missing or broken entry header, 6
  // for bad entry sizes or block streams.
  const std::string f5 = "Wrong file format[5] ({A})";
  const std::string f6 = "Wrong file format[6] ({A})";
  const std::string f7 = "Wrong file format[7] ({A})";
  const std::string badName = "Wrong filename found ({A})";
  auto one = [] { return makeEntry("one.txt", textData(1000, 1)); };
  auto two = [] { return makeEntry("two.bin", noiseData(20000, 2)); };
  // Archive header lengths from 8 to 4096 are accepted; one byte outside either end gives format
  // 7.
  return {
      {"header only", [] { return archiveHeader(); }, {}, ""},
      {"two entries", [=] { return archiveOf({one(), two()}); }, {"one.txt", "two.bin"}, ""},
      {"header length 8", [=] { return archiveHeader(8) + entryBytes(one()); }, {"one.txt"}, ""},
      {"header length 4096", [=] { return archiveHeader(4096) + entryBytes(one()); }, {"one.txt"}, ""},
      {"header length 7", [=] { return archiveHeader(7) + entryBytes(one()); }, {}, f7},
      {"header length 4097", [=] { return archiveHeader(4097) + entryBytes(one()); }, {}, f7},
      {"empty file", [] { return std::string(); }, {}, f7},
      {"seven bytes", [] { return archiveHeader().substr(0, 7); }, {}, f7},
      {"wrong magic", [] { return "TSPL" + archiveHeader().substr(4); }, {}, f7},
      {"header cut short", [] { return archiveHeader(4096).substr(0, 2000); }, {}, f7},
      {"entry header 600 with junk skipped",
       [=] {
         auto e = one();
         // A header longer than 512 bytes is accepted and its 88 extra bytes are skipped, so the
         // junk must not be read as part of the next entry.
         e.headerSize = 600;
         e.headerTail = std::string(88, '\xa5');
         return archiveOf({e, two()});
       },
       {"one.txt", "two.bin"}, ""},
      {"entry header 511",
       [=] {
         auto e = one();
         // 511 is one byte short of the fixed header, and the size is refused as format 6, not 5.
         e.headerSize = 511;
         return archiveOf({e});
       },
       {}, f6},
      {"entry header longer than the archive",
       [] {
         auto e = makeEntry("empty", "");
         e.headerSize = 100000;
         return archiveOf({e});
       },
       {}, f6},
      {"cut 1 byte into an entry header", [=] { return archiveOf({one()}) + "F"; }, {}, f5},
      {"cut 100 bytes into an entry header",
       [=] { return archiveOf({one()}) + entryBytes(two()).substr(0, 100); }, {}, f5},
      {"cut 511 bytes into an entry header",
       [=] { return archiveOf({one()}) + entryBytes(two()).substr(0, 511); }, {}, f5},
      {"wrong entry magic",
       [=] {
         std::string bytes = archiveOf({one()});
         // Offset 256 is the first byte of the first entry's magic.
         bytes[256] = 'X';
         return bytes;
       },
       {}, f5},
      {"byte 304 set",
       [=] {
         auto e = one();
         // Byte 304 follows the 260-byte name field, so a non-zero value there means the name
         // never ended; this message does not include the archive path.
         e.byte304 = 'x';
         return archiveOf({e});
       },
       {}, "Too long filename found"},
      {"cut inside a block payload",
       [=] { std::string b = archiveOf({two()}); return b.substr(0, b.size() - 10); }, {}, f6},
      {"cut inside a block header",
       [=] { std::string b = archiveOf({one()}); return b.substr(0, 256 + 512 + 1); }, {}, f6},
      {"file of 16384 bytes", [] { return archiveOf({makeEntry("a", noiseData(16384, 4))}); }, {"a"}, ""},
      {"file of 16385 bytes", [] { return archiveOf({makeEntry("a", noiseData(16385, 4))}); }, {"a"}, ""},
      {"raw block of 17152 bytes",
       [] {
         // 17152 bytes in one raw block is accepted even though the writer splits at 16384; one
         // byte more is refused.
         std::string data = noiseData(17152, 5);
         return withBlocks("a", data, block(false, data));
       },
       {"a"}, ""},
      {"block length 17153",
       [] {
         std::string data = noiseData(17153, 5);
         return withBlocks("a", data, block(false, data));
       },
       {}, f6},
      {"stored stream ends before the file size",
       [] {
         auto e = makeEntry("a", text40k.substr(0, 30000));
         // Claims 40000 bytes while the blocks expand only to 30000.
         e.fileSize = 40000;
         return archiveOf({e});
       },
       {}, f6},
      {"blocks beyond the stored size",
       [] {
         auto e = makeEntry("a", text40k);
         // One byte short, so the last block runs past the stored size.
         e.storedSize -= 1;
         return archiveOf({e});
       },
       {}, f6},
      {"data beyond the file size",
       [] {
         auto e = makeEntry("a", text40k);
         // The blocks yield one byte more than the header's file size.
         e.fileSize -= 1;
         return archiveOf({e});
       },
       {}, f6},
      {"stored size beyond the end of the archive",
       [] {
         auto e = makeEntry("a", text40k);
         // Pushes the entry's end 100 bytes past the end of the file.
         e.storedSize += 100;
         return archiveOf({e});
       },
       {}, f6},
      {"empty file with stored bytes",
       [] {
         // An empty file with stored bytes is refused, and so is the reverse in the next case.
         auto e = makeEntryFromStored("a", "", block(false, "xy"));
         e.fileSize = 0;
         return archiveOf({e});
       },
       {}, f6},
      {"file with no stored bytes",
       [] {
         auto e = makeEntryFromStored("a", "xyz", "");
         return archiveOf({e});
       },
       {}, f6},
      {"damaged compressed stream",
       [] { return withBlocks("a", "abc", block(true, std::string("\x01\x02\x03\x04\x05", 5))); },
       {}, f6},
      {"compressed block expanding beyond 16384",
       [] {
         // A single run of 17000 bytes compresses into one packed block whose output would exceed
         // 16384.
         std::string data(17000, 'z');
         return withBlocks("a", data, block(true, lzoCompress(data)));
       },
       {}, f6},
      {"file checksum differs",
       [=] {
         auto e = one();
         // Only the recorded file checksum changes; the expected message is built from the
         // unaltered entry.
         e.fileChecksum ^= 0x100;
         return archiveOf({e});
       },
       {}, checksumMessage("one.txt", one(), 0, 0x100)},
      {"stored checksum differs",
       [=] {
         auto e = one();
         // 0x80000000 flips only the top bit of the stored sum.
         e.storedChecksum ^= 0x80000000u;
         return archiveOf({e});
       },
       {}, checksumMessage("one.txt", one(), 0x80000000u, 0)},
      {"third entry damaged after two extracted",
       [=] {
         // The damage is found only at the third entry, after one.txt and three were written; the
         // empty-destination check requires those to be removed too.
         auto bad = two();
         bad.fileChecksum ^= 1;
         return archiveOf({one(), makeEntry("three", "3"), bad});
       },
       {}, checksumMessage("two.bin", two(), 0, 1)},
      {"third entry cut after two extracted",
       [=] {
         // Dropping the last byte cuts the final block of two.bin.
         std::string bytes = archiveOf({one(), makeEntry("three", "3"), two()});
         return bytes.substr(0, bytes.size() - 1);
       },
       {}, f6},
  };
}

// Parameterized over ExtractCase; each row becomes its own named test.
class ExtractAllTable : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractAllTable, ExtractsOrFailsCleanly) {
  const ExtractCase& c = GetParam();
  ScratchDir dir;
  std::string archive = dir.file("case.pkf");
  writeFile(archive, c.bytes());
  std::string dest = dir.subdir("out");
  Extraction result = extractAll(archive, dest.c_str());
  if (!c.message.empty()) {
    EXPECT_EQ(result.list, nullptr);
    EXPECT_EQ(result.msg, expand(c.message, archive, dest));
    // On failure, nothing extracted earlier may remain.
    EXPECT_TRUE(filesIn(dest).empty()) << "left behind after: " << result.msg;
    return;
  }
  ASSERT_NE(result.list, nullptr) << result.msg;
  std::vector<std::string> expectedPaths;
  for (const auto& name : c.names) expectedPaths.push_back(dest + separator + name);
  // The returned list holds full paths in archive order, while the directory listing is compared
  // with the names sorted.
  EXPECT_EQ(listItems(result.list.get()), expectedPaths);
  std::vector<std::string> sorted = c.names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(filesIn(dest), sorted);
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractAllTable, ::testing::ValuesIn(extractCases()),
                         [](const auto& info) {
                           // Test names may only use letters, digits and underscores, so every
                           // other character of the label becomes '_'.
                           std::string name = info.param.label;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace

namespace {

TEST(ExtractAll, AnyFlippedStoredByteIsReportedAndCleanedUp) {
  ScratchDir dir;
  // Repetitive data: one short compressed block, then a raw one of one byte.
  std::string data;
  while (data.size() < 16385) data += "service driver " + std::to_string(data.size() % 7);
  // resize trims the last appended phrase so the size is exactly one byte past a block.
  data.resize(16385);
  EntrySpec entry = makeEntry("data.txt", data);
  // The earlier entry "first" is extracted before the damage is met and must be removed as well.
  std::string good = archiveOf({makeEntry("first", "kept?"), entry});
  // The damaged entry is last, so its stored stream is the tail of the archive.
  std::size_t storedAt = good.size() - entry.stored.size();
  std::string archive = dir.file("flip.pkf");
  std::string dest = dir.subdir("out");
  std::string checksumPrefix = "Wrong file (" + dest + separator + "data.txt) checksum  CC(";
  for (std::size_t at = storedAt; at < good.size(); ++at)
    for (int flip : {0x01, 0x80, 0xff}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      writeFile(archive, bytes);
      Extraction result = extractAll(archive, dest.c_str());
      SCOPED_TRACE("byte " + std::to_string(at - storedAt) + " flip " + std::to_string(flip));
      EXPECT_EQ(result.list, nullptr);
      // Either a structural error or a checksum mismatch is accepted; which one appears depends on
      // whether the flip breaks the block stream.
      bool known = result.msg == format6(archive) || result.msg.rfind(checksumPrefix, 0) == 0;
      EXPECT_TRUE(known) << result.msg;
      EXPECT_TRUE(filesIn(dest).empty());
    }
}

struct ProgressLog {
  std::vector<std::uint64_t> offsets;
  // Gets the log back from the void pointer passed as callback data and appends the offset.
  static void record(void* self, std::uint64_t offset) {
    static_cast<ProgressLog*>(self)->offsets.push_back(offset);
  }
};

TEST(ExtractAll, ReportsOffsetBeforeEachEntryAndBlockHeader) {
  ScratchDir dir;
  EntrySpec first = makeEntry("first", noiseData(20000, 3));  // two blocks
  EntrySpec empty = makeEntry("empty", "");
  std::string archive = dir.file("progress.pkf");
  writeFile(archive, archiveOf({first, empty}));
  std::string dest = dir.subdir("out");
  ProgressLog log;
  Extraction result = extractAll(archive, dest.c_str(), ProgressLog::record, &log);
  ASSERT_NE(result.list, nullptr) << result.msg;
  std::uint64_t entry1 = 256;
  std::uint64_t block1 = entry1 + 512;
  // With these numbers the offsets are 256, 768 and 17154, then the empty entry's header right
  // after the stored stream.
  std::uint64_t block2 = block1 + 2 + 16384;  // noise does not shrink: raw
  std::uint64_t entry2 = block1 + first.stored.size();
  // The empty entry has no blocks, so the final offset is just past its header, at the end of the
  // archive.
  std::uint64_t end = entry2 + 512;
  // One offset before each entry header, one before each block header, and a final one at the end
  // of the archive.
  EXPECT_EQ(log.offsets, (std::vector<std::uint64_t>{entry1, block1, block2, entry2, end}));
}

TEST(ExtractAll, ReportsExactOffsetsAcrossLargeArchives) {
  // Well over any read-ahead: offsets must stay those of the file.
  std::vector<EntrySpec> entries = {makeEntry("noise.bin", noiseData(150000, 5)),
                                    makeEntry("text.txt", textData(200000, 6)),
                                    makeEntry("small", "x")};
  // The expected offsets come from walking each stored stream; the high length byte is masked with
  // 0x7f to drop the packed flag before the two header bytes are added.
  std::vector<std::uint64_t> expected;
  std::uint64_t at = 256;
  for (const EntrySpec& e : entries) {
    expected.push_back(at);
    at += 512;
    for (std::size_t b = 0; b < e.stored.size();) {
      expected.push_back(at + b);
      b += 2 + (static_cast<unsigned char>(e.stored[b]) |
                (static_cast<unsigned char>(e.stored[b + 1]) & 0x7f) << 8);
    }
    at += e.stored.size();
  }
  expected.push_back(at);
  ScratchDir dir;
  std::string archive = dir.file("large.pkf");
  writeFile(archive, archiveOf(entries));
  std::string dest = dir.subdir("out");
  ProgressLog log;
  Extraction result = extractAll(archive, dest.c_str(), ProgressLog::record, &log);
  ASSERT_NE(result.list, nullptr) << result.msg;
  EXPECT_EQ(log.offsets, expected);
  // Also checks that the large compressible entry comes out intact, not only the offsets.
  EXPECT_TRUE(readFile(dest + separator + "text.txt") == textData(200000, 6));
}

TEST(ExtractAll, RestoresTimesAndAttributes) {
  struct Case {
    const char* name;
    std::string data;
    // Windows attribute bits: 0x20 is the archive flag and 0x01 is read-only.
    std::uint32_t attributes;
    bool writable;
  };
  const Case cases[] = {
      {"plain.txt", textData(5000, 1), 0x20, true},
      {"readonly.dll", noiseData(40000, 2), 0x21, false},
      {"empty.ini", "", 0x21, false},
      {"empty-plain", "", 0x20, true},
  };
  ScratchDir dir;
  std::vector<EntrySpec> entries;
  for (const Case& c : cases) {
    EntrySpec e = makeEntry(c.name, c.data);
    e.attributes = c.attributes;
    // Each entry gets distinct times, so a mix-up between entries would show.
    e.lastWriteTime = 0x01d5f00000000000ULL + 1234567ULL * entries.size();
    e.creationTime = 0x01d4000000000000ULL + 7654321ULL * entries.size();
    entries.push_back(e);
  }
  std::string archive = dir.file("stamps.pkf");
  writeFile(archive, archiveOf(entries));
  std::string dest = dir.subdir("out");
  Extraction result = extractAll(archive, dest.c_str());
  ASSERT_NE(result.list, nullptr) << result.msg;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string path = dest + separator + cases[i].name;
    SCOPED_TRACE(path);
    EXPECT_EQ(readFile(path), cases[i].data);
    FileStamp stamp = stampOf(path);
    EXPECT_EQ(stamp.lastWriteTime, entries[i].lastWriteTime);
    // Creation time is checked only where the platform lets it be set.
    if (creationTimeIsKept()) {
      EXPECT_EQ(stamp.creationTime, entries[i].creationTime);
    }
    EXPECT_EQ(stamp.attributes, cases[i].attributes);
    EXPECT_EQ(isWritable(path), cases[i].writable);
  }
}

// The read-only file is written before the second entry fails its checksum; cleanup must still
// delete it despite the read-only flag.
TEST(ExtractAll, ReadOnlyFilesAreRemovedOnLaterFailure) {
  ScratchDir dir;
  EntrySpec ro = makeEntry("ro.txt", "read only");
  ro.attributes = 0x21;
  EntrySpec bad = makeEntry("bad.txt", textData(3000, 4));
  bad.storedChecksum ^= 1;
  std::string archive = dir.file("ro.pkf");
  writeFile(archive, archiveOf({ro, bad}));
  std::string dest = dir.subdir("out");
  Extraction result = extractAll(archive, dest.c_str());
  EXPECT_EQ(result.list, nullptr);
  EXPECT_TRUE(filesIn(dest).empty());
}

TEST(ExtractAll, DestinationChecks) {
  ScratchDir dir;
  std::string archive = dir.file("empty.pkf");
  writeFile(archive, archiveHeader());
  struct Case {
    std::string label;
    const char* dest;
    bool ok;
    std::string message;
  };
  // 520 characters is the longest destination accepted and 521 the shortest refused.
  std::string longest(520, 'd');
  std::string tooLong(521, 'd');
  const Case cases[] = {
      {"null", nullptr, false, "No directory given"},
      {"empty", "", false, "No directory given"},
      {"521 characters", tooLong.c_str(), false, "Wrong dirname given"},
      {"520 characters", longest.c_str(), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Extraction result = extractAll(archive, c.dest);
    EXPECT_EQ(result.list != nullptr, c.ok);
    EXPECT_EQ(result.msg, c.message);
    if (c.ok) {
      // With an empty archive nothing is written, so the 520-character directory need not exist.
      EXPECT_TRUE(listItems(result.list.get()).empty());
    }
  }
}

TEST(ExtractAll, ReportsMissingArchiveAndDestination) {
  ScratchDir dir;
  std::string missing = dir.file("missing.pkf");
  std::string dest = dir.subdir("out");
  Extraction result = extractAll(missing, dest.c_str());
  EXPECT_EQ(result.list, nullptr);
  // Error codes in messages come from the fixture constants fileNotFound and pathNotFound.
  EXPECT_EQ(result.msg, "Cannot open file " + missing + " (" + std::to_string(fileNotFound) + ")");

  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveOf({makeEntry("a.txt", "a")}));
  std::string nowhere = dir.file("nowhere");
  // The missing destination is reported only when the first file inside it cannot be created.
  result = extractAll(archive, nowhere.c_str());
  EXPECT_EQ(result.list, nullptr);
  EXPECT_EQ(result.msg, "Cannot create file " + nowhere + separator + "a.txt (" +
                            std::to_string(pathNotFound) + ")");
}

TEST(ExtractAll, ReplacesAnExistingFile) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveOf({makeEntry("a.txt", "new")}));
  std::string dest = dir.subdir("out");
  // The old file is longer, so any leftover tail would show if it were not truncated.
  writeFile(dest + separator + "a.txt", "older and longer");
  Extraction result = extractAll(archive, dest.c_str());
  ASSERT_NE(result.list, nullptr) << result.msg;
  EXPECT_EQ(readFile(dest + separator + "a.txt"), "new");
}

TEST(ExtractAll, AcceptsDestinationEndingInSeparator) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveOf({makeEntry("a.txt", "a")}));
  std::string dest = dir.subdir("out") + separator;
  Extraction result = extractAll(archive, dest.c_str());
  ASSERT_NE(result.list, nullptr) << result.msg;
  // The separator is not doubled when the destination already ends with one.
  EXPECT_EQ(listItems(result.list.get()), std::vector<std::string>{dest + "a.txt"});
}

TEST(ExtractAll, MessageIsTruncatedToTheBuffer) {
  ScratchDir dir;
  std::string missing = dir.file("missing.pkf");
  std::string full = "Cannot open file " + missing + " (2)";
  char msg[10];
  std::fill(std::begin(msg), std::end(msg), '#');
  // A 10-byte buffer receives the first 9 characters and a terminating NUL.
  EXPECT_EQ(pkfExtractAll(missing.c_str(), dir.str().c_str(), msg, sizeof msg), nullptr);
  EXPECT_EQ(std::string(msg), full.substr(0, 9));

  std::fill(std::begin(msg), std::end(msg), '#');
  // A size of 0 must leave the buffer untouched, and a null buffer must still let the call report
  // failure.
  EXPECT_EQ(pkfExtractAll(missing.c_str(), dir.str().c_str(), msg, 0), nullptr);
  EXPECT_EQ(std::string(msg, sizeof msg), std::string(sizeof msg, '#'));
  EXPECT_EQ(pkfExtractAll(missing.c_str(), dir.str().c_str(), nullptr, 100), nullptr);
}

// pkfExtractFile on an archive opened past its header.
struct OpenArchive {
  // Positioned at offset 256, where the first entry header begins, as pkfExtractFile expects.
  PkfFile file;
  explicit OpenArchive(const std::string& path) {
    if (!file.openRead(path.c_str()) || !file.seek(256)) throw std::runtime_error("open " + path);
  }
};

TEST(ExtractFile, DestinationLimits) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveHeader());
  struct Case {
    std::string dest;
    int rc;
    std::string message;
  };
  std::string d778(778, 'd');
  std::string d779(779, 'd');
  // Empty and 779 characters are refused with 0; 778 passes, and because the archive holds only
  // its header the call returns -1 (no more entries) with an empty message.
  const Case cases[] = {
      {"", 0, "Wrong dirname ()"},
      {d779, 0, "Wrong dirname (" + d779 + ")"},
      {d778, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest.size());
    OpenArchive open(archive);
    char path[pkfPathMax] = "";
    char msg[2048] = "";
    EXPECT_EQ(pkfExtractFile(archive.c_str(), open.file, c.dest.c_str(), path, msg, sizeof msg),
              c.rc);
    EXPECT_EQ(std::string(msg), c.message);
  }
}

TEST(ExtractFile, JoinedPathThatDoesNotFitIsRefused) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  std::string name(100, 'n');
  writeFile(archive, archiveOf({makeEntry(name, "x")}));
  // dest is the scratch path, a separator and 700 minus its length in 'd's, 701 characters in all;
  // with a separator and the 100-character name the joined path reaches 802 and is refused,
  // although dest alone is under the 778 limit.
  std::string dest = dir.str() + separator + std::string(700 - dir.str().size(), 'd');
  OpenArchive open(archive);
  char path[pkfPathMax] = "";
  char msg[2048] = "";
  EXPECT_EQ(pkfExtractFile(archive.c_str(), open.file, dest.c_str(), path, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), "Too long path (" + dest + ")");
}

TEST(ExtractFile, ExtractsOneEntryAtATime) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveOf({makeEntry("a.txt", "aaa"), makeEntry("b.txt", "bbbb")}));
  std::string dest = dir.subdir("out");
  OpenArchive open(archive);
  std::vector<std::string> paths;
  int rc = 0;
  // Each call returning 1 extracts the entry at the handle's position and leaves the handle at the
  // next one; -1 ends the loop at the end of the archive, and any other value also stops it.
  for (;;) {
    char path[pkfPathMax] = "";
    char msg[256] = "";
    rc = pkfExtractFile(archive.c_str(), open.file, dest.c_str(), path, msg, sizeof msg);
    if (rc != 1) break;
    paths.emplace_back(path);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(paths, (std::vector<std::string>{dest + separator + "a.txt", dest + separator + "b.txt"}));
  EXPECT_EQ(readFile(paths.at(1)), "bbbb");
}

}  // namespace

#ifndef _WIN32
namespace {

TEST(ExtractAll, LinkUnderAnEntryNameIsNotFollowed) {
  ScratchDir dir;
  std::string outside = dir.file("outside.txt");
  writeFile(outside, "keep me");
  std::string dest = dir.subdir("out");
  // A symbolic link at the second entry's target path, pointing outside the destination.
  std::filesystem::create_symlink(outside, dest + separator + "b.txt");
  std::string archive = dir.file("a.pkf");
  writeFile(archive, archiveOf({makeEntry("a.txt", "a"), makeEntry("b.txt", "overwritten")}));
  Extraction result = extractAll(archive, dest.c_str());
  EXPECT_EQ(result.list, nullptr);
  EXPECT_EQ(result.msg, "Cannot create file " + dest + separator + "b.txt (40)");  // ELOOP
  EXPECT_EQ(readFile(outside), "keep me");
  // a.txt, written before the failure, is removed; only the link remains.
  EXPECT_EQ(filesIn(dest), std::vector<std::string>{"b.txt"});  // the link itself, untouched
}

}  // namespace
#endif

namespace {

TEST(ExtractAll, EntryNamedLikeItsOwnArchiveLeavesTheArchiveIntact) {
  ScratchDir dir;
  std::string dest = dir.subdir("out");
  std::string archive = dest + separator + "self.pkf";
  // The second entry's name, joined with dest, is the archive's own path.
  std::string bytes = archiveOf({makeEntry("first.txt", "1"), makeEntry("self.pkf", "2")});
  writeFile(archive, bytes);
  Extraction result = extractAll(archive, dest.c_str());
  EXPECT_EQ(result.list, nullptr);
  EXPECT_EQ(result.msg, "Cannot overwrite archive " + archive);
  // first.txt has been removed again, leaving only the archive.
  EXPECT_EQ(filesIn(dest), std::vector<std::string>{"self.pkf"});
  EXPECT_TRUE(readFile(archive) == bytes);
}

}  // namespace
