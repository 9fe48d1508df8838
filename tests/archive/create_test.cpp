/*
 * Runs pkfCreate on source files written into a scratch directory, then decodes the archive bytes
 * with a small local parser and checks the header fields, how data is split into blocks,
 * checksums, stamps and entry names. The parser reads little-endian words and walks each entry's
 * two-byte block headers. Successful archives are extracted again with pkfExtractAll to check that
 * every source comes back intact. Failure tests check for return code 0, the exact message, and
 * that no partial archive is left behind. Most tests reach pkfCreate through the create helper;
 * the progress test calls it directly so it can pass a callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "archive_fixture.h"
#include "pkf.h"
#include "pkf_file.h"

namespace {

// One block of a stored stream as the archive holds it.
struct Block {
  // True when the high bit of the two-byte block header is set; the tests expect this on blocks of
  // compressible text.
  bool packed;
  // Payload length from the low 15 bits, not counting the two header bytes.
  std::size_t length;
};

// One entry as split by parse: its raw header plus the block headers found in its stored stream.
struct ParsedEntry {
  std::string header;  // the 512 header bytes
  std::vector<Block> blocks;
};

// Reads four bytes little-endian: the loop starts at the highest byte and shifts each lower one
// in, so bytes 01 02 03 04 give 0x04030201. at throws std::out_of_range past the end instead of
// reading beyond the string.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// Two little-endian words, low word first; the cast before the shift keeps the high word from
// being lost in 32-bit arithmetic.
std::uint64_t u64At(const std::string& bytes, std::size_t at) {
  return u32At(bytes, at) | static_cast<std::uint64_t>(u32At(bytes, at + 4)) << 32;
}

// Splits an archive as written (256-byte header, 512-byte entry headers).
std::vector<ParsedEntry> parse(const std::string& archive) {
  std::vector<ParsedEntry> entries;
  // Entries start right after the 256-byte archive header; parse assumes that length rather than
  // reading it from the header.
  std::size_t at = 256;
  while (at < archive.size()) {
    ParsedEntry entry;
    entry.header = archive.substr(at, 512);
    // The stored size sits at offset 12 of the entry header, so the next entry starts 512 header
    // bytes plus that size later.
    std::size_t end = at + 512 + u32At(entry.header, 12);
    for (at += 512; at < end;) {
      // The block header is little-endian; bytes 0x23 0x81 give 0x8123, which is packed with a
      // 0x123 = 291-byte payload, so the walk moves on 293 bytes.
      std::uint16_t h = static_cast<std::uint16_t>(static_cast<unsigned char>(archive.at(at)) |
                                                   static_cast<unsigned char>(archive.at(at + 1)) << 8);
      entry.blocks.push_back({(h & 0x8000) != 0, static_cast<std::size_t>(h & 0x7fff)});
      at += 2 + (h & 0x7fff);
    }
    // If the last block overruns the stored size, at passes end and this check fails rather than
    // the walk quietly resyncing.
    EXPECT_EQ(at, end) << "blocks must end at the stored size";
    entries.push_back(entry);
  }
  return entries;
}

// The pkfCreate return code (1 on success, 0 on failure in these tests) and the message it wrote.
struct Created {
  int rc;
  std::string msg;
};

// Passes the sources as one double-NUL-terminated list; the 2048-byte buffer starts empty, so msg
// is "" when nothing is written.
Created create(const std::string& archive, const std::vector<std::string>& sources) {
  char msg[2048] = "";
  std::string list = doubleNul(sources);
  int rc = pkfCreate(archive.c_str(), list.c_str(), msg, sizeof msg);
  return {rc, msg};
}

// Current time as a Windows FILETIME: 100-nanosecond units counted from 1601, which is the Unix
// time in those units plus 116444736000000000.
std::uint64_t nowFiletime() {
  using namespace std::chrono;
  auto unix100ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return static_cast<std::uint64_t>(unix100ns) + 116444736000000000ULL;
}

TEST(Create, WritesTheLayoutAndRoundTrips) {
  struct Source {
    std::string name;
    std::string data;
    std::vector<Block> blocks;  // length 0 in a packed block: any compressed length
  };
  // One text run is shared, so the shorter text sources are prefixes of the same data.
  const std::string text = textData(50000, 8);
  // Sizes straddle the 16384-byte block: 16384 fits one block, 16385 adds a raw one-byte block,
  // and 50000 bytes of text gives four blocks (3 × 16384 = 49152, leaving 848). Noise is expected
  // to stay raw at full length.
  const std::vector<Source> sources = {
      {"empty.dat", "", {}},
      {"one.bin", "x", {{false, 1}}},
      {"noise3178.bin", noiseData(3178, 1), {{false, 3178}}},
      {"noise16384.bin", noiseData(16384, 2), {{false, 16384}}},
      {"noise16385.bin", noiseData(16385, 3), {{false, 16384}, {false, 1}}},
      {"text16384.txt", text.substr(0, 16384), {{true, 0}}},
      {"text16385.txt", text.substr(0, 16385), {{true, 0}, {false, 1}}},
      {"text50000.txt", text, {{true, 0}, {true, 0}, {true, 0}, {true, 0}}},
  };
  ScratchDir dir;
  std::string srcDir = dir.subdir("src");
  std::vector<std::string> paths;
  for (const auto& s : sources) {
    paths.push_back(srcDir + separator + s.name);
    writeFile(paths.back(), s.data);
  }
  std::string archive = dir.file("made.pkf");
  // The creation stamp must fall between these two clock readings, widened by the tolerance below.
  std::uint64_t before = nowFiletime();
  Created made = create(archive, paths);
  std::uint64_t after = nowFiletime();
  ASSERT_EQ(made.rc, 1) << made.msg;

  std::string bytes = readFile(archive);
  ASSERT_GE(bytes.size(), 256u);
  EXPECT_EQ(bytes.substr(0, 4), "TSPK");
  EXPECT_EQ(u32At(bytes, 4), 256u);
  std::uint64_t createdAt = u64At(bytes, 8);
  // 20000000 units of 100 ns is two seconds.
  EXPECT_GE(createdAt + 20000000, before);  // two seconds of clock granularity
  EXPECT_LE(createdAt, after + 20000000);
  // Bytes 16 to 255 are unused and must be zero.
  EXPECT_EQ(bytes.substr(16, 240), std::string(240, '\0'));

  std::vector<ParsedEntry> entries = parse(bytes);
  ASSERT_EQ(entries.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const ParsedEntry& e = entries[i];
    const Source& s = sources[i];
    SCOPED_TRACE(s.name);
    // The entry header layout checked here: magic, header length 512, file size at 8, file
    // checksum at 16, write and creation times at 24 and 32, attributes at 40, a 260-byte
    // NUL-padded name from 44, and zeros from 304 to 511.
    EXPECT_EQ(e.header.substr(0, 4), "FBEG");
    EXPECT_EQ(u32At(e.header, 4), 512u);
    EXPECT_EQ(u32At(e.header, 8), s.data.size());
    EXPECT_EQ(u32At(e.header, 16), referenceChecksum(s.data));
    std::string name = e.header.substr(44, 260);
    EXPECT_EQ(name.substr(0, name.find('\0')), s.name);
    EXPECT_EQ(e.header.substr(304), std::string(208, '\0'));
    FileStamp stamp = stampOf(paths[i]);
    EXPECT_EQ(u64At(e.header, 24), stamp.lastWriteTime);
    EXPECT_EQ(u64At(e.header, 32), stamp.creationTime);
    EXPECT_EQ(u32At(e.header, 40), stamp.attributes);
    ASSERT_EQ(e.blocks.size(), s.blocks.size());
    for (std::size_t b = 0; b < e.blocks.size(); ++b) {
      EXPECT_EQ(e.blocks[b].packed, s.blocks[b].packed) << "block " << b;
      // A packed block's length depends on the compressor, so only the 16384 upper bound is
      // checked.
      if (s.blocks[b].packed)
        EXPECT_LE(e.blocks[b].length, 16384u);
      else
        EXPECT_EQ(e.blocks[b].length, s.blocks[b].length) << "block " << b;
    }
  }

  std::string dest = dir.subdir("out");
  char msg[1024] = "";
  // Round trip: every source must come back byte for byte.
  PkfNameList list = pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg);
  ASSERT_NE(list, nullptr) << msg;
  for (const auto& s : sources) EXPECT_EQ(readFile(dest + separator + s.name), s.data) << s.name;
}

TEST(Create, StoredChecksumCoversBlockHeadersAndPayloads) {
  ScratchDir dir;
  std::string data = textData(40000, 2);
  std::string source = dir.file("s.txt");
  writeFile(source, data);
  std::string archive = dir.file("a.pkf");
  ASSERT_EQ(create(archive, {source}).rc, 1);
  std::string bytes = readFile(archive);
  // With one entry, everything after the archive and entry headers is that entry's stored stream,
  // block headers included.
  std::string stored = bytes.substr(256 + 512);
  EXPECT_EQ(u32At(bytes, 256 + 12), stored.size());
  // Offset 20 holds the checksum of the whole stored stream, so it depends on the block headers as
  // well as on the payloads.
  EXPECT_EQ(u32At(bytes, 256 + 20), referenceChecksum(stored));
}

TEST(Create, KeepsTimesAndReadOnlyThroughExtraction) {
  ScratchDir dir;
  std::string source = dir.file("locked.ini");
  writeFile(source, "[ISections]\r\nMain=1\r\n");
  // Moves the write time 400 days back, so a stamp taken at extraction time instead of from the
  // archive would show.
  auto stamp = std::filesystem::last_write_time(source) - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(source, stamp);
  makeReadOnly(source);
  FileStamp original = stampOf(source);
  // Attribute bit 0x01 is the read-only flag.
  EXPECT_EQ(original.attributes & 0x01u, 0x01u);

  std::string archive = dir.file("a.pkf");
  Created made = create(archive, {source});
  ASSERT_EQ(made.rc, 1) << made.msg;
  std::string dest = dir.subdir("out");
  char msg[1024] = "";
  ASSERT_NE(pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg), nullptr) << msg;
  std::string extracted = dest + separator + "locked.ini";
  FileStamp copy = stampOf(extracted);
  EXPECT_EQ(copy.lastWriteTime, original.lastWriteTime);
  EXPECT_EQ(copy.attributes, original.attributes);
  EXPECT_FALSE(isWritable(extracted));
}

TEST(Create, EmptyListMakesAnEmptyArchive) {
  ScratchDir dir;
  std::string archive = dir.file("empty.pkf");
  Created made = create(archive, {});
  ASSERT_EQ(made.rc, 1) << made.msg;
  // An empty source list still succeeds and writes only the 256-byte archive header.
  EXPECT_EQ(readFile(archive).size(), 256u);
  char msg[256] = "";
  PkfNameList names = pkfList(archive.c_str(), msg, sizeof msg);
  ASSERT_NE(names, nullptr) << msg;
  // Listing and extracting an empty archive both return non-null lists with no items.
  EXPECT_TRUE(listItems(names.get()).empty());
  std::string dest = dir.subdir("out");
  PkfNameList paths = pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg);
  ASSERT_NE(paths, nullptr) << msg;
  EXPECT_TRUE(listItems(paths.get()).empty());
}

TEST(Create, FailuresLeaveNoArchive) {
  ScratchDir dir;
  std::string good = dir.file("good.txt");
  writeFile(good, "good");
  std::string missing = dir.file("missing.txt");
  std::string archive = dir.file("a.pkf");
  std::string nowhere = dir.file("nowhere") + separator + "a.pkf";
  struct Case {
    const char* label;
    std::string archive;
    std::vector<std::string> sources;
    std::string message;
    // Set only where the archive path must already exist before the call.
    bool archiveExists = false;
  };
  // The cases share one archive path; the last one writes it first, so the test checks that the
  // file is removed and not merely never created.
  const Case cases[] = {
      {"missing source", archive, {good, missing}, "No access to file " + missing},
      {"archive in a missing directory", nowhere, {good},
       "Cannot create file " + nowhere + " (" + std::to_string(pathNotFound) + ")"},
      {"archive among its sources", archive, {good, archive},
       "Cannot add archive " + archive + " to itself", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.archiveExists) writeFile(c.archive, "an older archive");
    Created made = create(c.archive, c.sources);
    EXPECT_EQ(made.rc, 0);
    EXPECT_EQ(made.msg, c.message);
    EXPECT_FALSE(std::filesystem::exists(c.archive));
  }
}

// Unlike the self-add case, a missing source leaves an existing archive with its old contents.
TEST(Create, MissingSourceLeavesAnOlderArchiveAlone) {
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  writeFile(archive, "older archive");
  Created made = create(archive, {dir.file("missing")});
  EXPECT_EQ(made.rc, 0);
  EXPECT_EQ(readFile(archive), "older archive");
}

TEST(Create, UnreadableSourceAfterOthersRemovesTheArchive) {
  ScratchDir dir;
  std::string good = dir.file("good.txt");
  writeFile(good, textData(30000, 1));
  std::string folder = dir.subdir("folder");  // exists, but is no file to read
  std::string archive = dir.file("a.pkf");
  // The folder comes after a readable source, so the failure occurs after data was written; the
  // partial archive must still be deleted and the message must name the folder.
  Created made = create(archive, {good, folder});
  EXPECT_EQ(made.rc, 0);
  EXPECT_FALSE(made.msg.empty());
  EXPECT_NE(made.msg.find(folder), std::string::npos) << made.msg;
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST(Create, EntryNameIsTheBaseName) {
  ScratchDir dir;
  std::string sub = dir.subdir("deep");
  std::string source = sub + separator + "leaf.txt";
  writeFile(source, "leaf");
  std::string archive = dir.file("a.pkf");
  ASSERT_EQ(create(archive, {source}).rc, 1);
  char msg[256] = "";
  PkfNameList names = pkfList(archive.c_str(), msg, sizeof msg);
  ASSERT_NE(names, nullptr) << msg;
  // Only the last path component becomes the entry name; the "deep" directory does not appear.
  EXPECT_EQ(listItems(names.get()), std::vector<std::string>{"leaf.txt"});
}

#ifndef _WIN32
// Only a POSIX file system holds such names; Windows cannot create them.
TEST(Create, RefusesSourcesExtractionWouldRefuse) {
  ScratchDir dir;
  // A reserved device name, a trailing dot, a control character and a backslash; each is refused
  // with the source path in the message.
  for (std::string name : {"con", "trailing.", "tab\tname", "back\\slash"}) {
    SCOPED_TRACE(name);
    std::string source = dir.file(name);
    writeFile(source, "x");
    std::string archive = dir.file("a.pkf");
    Created made = create(archive, {source});
    EXPECT_EQ(made.rc, 0);
    EXPECT_EQ(made.msg, "Wrong filename (" + source + ")");
    EXPECT_FALSE(std::filesystem::exists(archive));
  }
}
#endif

// Collects progress offsets; record is a plain function that gets the log back through the void
// pointer passed with it.
struct ProgressLog {
  std::vector<std::uint64_t> offsets;
  static void record(void* self, std::uint64_t offset) {
    static_cast<ProgressLog*>(self)->offsets.push_back(offset);
  }
};

TEST(Create, ReportsSourceBytesConsumed) {
  ScratchDir dir;
  std::string a = dir.file("a");
  std::string b = dir.file("b");
  writeFile(a, textData(20000, 1));
  writeFile(b, textData(100, 2));
  std::string list = doubleNul({a, b});
  ProgressLog log;
  char msg[256] = "";
  std::string archive = dir.file("p.pkf");
  ASSERT_EQ(pkfCreate(archive.c_str(), list.c_str(), msg, sizeof msg, ProgressLog::record, &log), 1)
      << msg;
  // Offsets are running totals of source bytes across all sources: a (20000 bytes) yields 0, 16384
  // and 20000, then b continues from 20000 to 20100, so 20000 appears once for each side of the
  // boundary.
  EXPECT_EQ(log.offsets,
            (std::vector<std::uint64_t>{0, 16384, 20000, 20000, 20100}));
}

}  // namespace
