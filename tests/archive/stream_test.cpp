/*
 * Reads a package, an outer archive whose entries are archives of files, in place from a PkfStream
 * without writing anything to disk. The stream is either a memory range or a window into a larger
 * file. readInPlace drives a PkfStreamArchive over the outer stream and a PkfEntryReader over each
 * section's bytes in that same stream. A second PkfStreamArchive reads the files from the reader,
 * and each file goes to pkfExpandEntry or skipData. The tests cover complete and partial reads,
 * damage and truncation reported with known messages, a failing writer stopping expansion, and
 * verifyStored checking an entry's bytes without expanding them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "pkf_file.h"
#include "pkf_stream.h"

namespace {

// A package as the installer carries it: an archive whose entries are
// archives of files.
struct Nested {
  // Section names, each with its files' names and contents, in archive order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;
  // Each section's inner archive is built first, then stored as an entry of the outer archive.
  std::string bytes() const {
    std::vector<EntrySpec> outer;
    for (const auto& [name, files] : sections) {
      std::vector<EntrySpec> inner;
      for (const auto& [file, data] : files) inner.push_back(makeEntry(file, data));
      outer.push_back(makeEntry(name, archiveOf(inner)));
    }
    return archiveOf(outer);
  }
};

Nested sample() {
  return {{{"Main", {{"a.exe", textData(40000, 1)}, {"b.dll", noiseData(20000, 2)}, {"empty", ""}}},
           {"Docs", {{"readme.txt", textData(100, 3)}, {"big.bin", noiseData(70000, 4)}}}}};
}

// Each file of each section as read in place: through `expand` every
// `pick`ed file, skipping the others.
using Picked = std::vector<std::pair<std::string, std::string>>;
struct ReadResult {
  bool ok = false;
  std::string message;
  Picked files;
};

// Hands picked files to the result in archive order; ok is set only when both levels read to their
// ends. next returns 1 for an entry, 0 on an error whose text is in message(), and a negative
// value at the end.
ReadResult readInPlace(PkfStream& window, const std::function<bool(const std::string&)>& pick) {
  ReadResult result;
  PkfStreamArchive package(window, "pkg");
  if (!package.open()) {
    result.message = package.message();
    return result;
  }
  for (;;) {
    PkfEntry section;
    const int rc = package.next(section);
    if (rc == 0) {
      result.message = package.message();
      return result;
    }
    if (rc < 0) break;
    // The reader serves only this section's stored bytes from window, the stream the outer archive
    // also reads.
    PkfEntryReader bytes(window, section, "pkg", section.name);
    PkfStreamArchive inner(bytes, section.name);
    bool good = inner.open();
    for (PkfEntry file; good;) {
      const int got = inner.next(file);
      if (got < 0) break;
      if (got == 0) {
        good = false;
        break;
      }
      const std::string name = std::string(section.name) + "/" + file.name;
      if (pick(name)) {
        std::string data;
        good = pkfExpandEntry(inner, file, name.c_str(), [&](const unsigned char* p, std::size_t n) {
          data.append(reinterpret_cast<const char*>(p), n);
          return true;
        });
        if (good) result.files.emplace_back(name, data);
      } else {
        // An unpicked file's data is passed over without expanding it.
        good = inner.skipData(file);
      }
    }
    // The reader's finish must succeed as well; when the inner archive has no message, the
    // reader's is reported.
    if (!good || !bytes.finish()) {
      result.message = *inner.message() ? inner.message() : bytes.message();
      return result;
    }
  }
  result.ok = true;
  return result;
}

Picked everything(const Nested& n) {
  Picked out;
  for (const auto& [name, files] : n.sections)
    for (const auto& [file, data] : files) out.emplace_back(name + "/" + file, data);
  return out;
}

TEST(InPlace, NestedArchivesReadFromMemoryAndFromAFileWindow) {
  const Nested n = sample();
  const std::string bytes = n.bytes();
  ScratchDir dir;
  // The package lies inside a larger file, as it lies inside the program.
  const std::string lead(777, 'x');
  // 777 bytes before the package and 8 after it must be ignored by the file window.
  writeFile(dir.file("program"), lead + bytes + "trailing");
  PkfFile file;
  ASSERT_TRUE(file.openRead(dir.file("program").c_str()));

  PkfMemoryRange memory(bytes.data(), bytes.size(), "pkg");
  PkfFileRange window(file, lead.size(), bytes.size(), "pkg");
  for (PkfStream* source : {static_cast<PkfStream*>(&memory), static_cast<PkfStream*>(&window)}) {
    const ReadResult all = readInPlace(*source, [](const std::string&) { return true; });
    EXPECT_TRUE(all.ok) << all.message;
    EXPECT_EQ(all.files, everything(n));
    // Positions are relative to the range, so after a full read they equal the package size, not
    // 777 more.
    EXPECT_EQ(source->position(), bytes.size());
  }
  // Skipping files moves over them exactly: what follows still reads.
  PkfFileRange again(file, lead.size(), bytes.size(), "pkg");
  // A fresh window is needed because the previous one stands at its end; only Docs/big.bin is
  // expanded, after all of Main and readme.txt are skipped.
  const ReadResult some = readInPlace(again, [](const std::string& name) { return name == "Docs/big.bin"; });
  EXPECT_TRUE(some.ok) << some.message;
  ASSERT_EQ(some.files.size(), 1u);
  EXPECT_EQ(some.files[0].second, noiseData(70000, 4));
}

TEST(InPlace, DamageAnywhereIsReportedAndWhatIsHandedOutWholeIsThePackages) {
  const Nested n = sample();
  const std::string good = n.bytes();
  // A byte of each stretch of the package: headers, compressed and raw
  // blocks of both levels, the last byte.
  for (std::size_t at : {std::size_t{300}, good.size() / 3, good.size() / 2, good.size() - 700, good.size() - 1}) {
    std::string bytes = good;
    // XOR with 0x5a always changes the byte.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    PkfMemoryRange memory(bytes.data(), bytes.size(), "pkg");
    const ReadResult r = readInPlace(memory, [](const std::string&) { return true; });
    SCOPED_TRACE("byte " + std::to_string(at));
    EXPECT_FALSE(r.ok);
    const bool known = r.message.rfind("Wrong file format[", 0) == 0 || r.message.rfind("Wrong file (", 0) == 0 ||
                       r.message == "Too long filename found" || r.message.rfind("Wrong filename found", 0) == 0;
    EXPECT_TRUE(known) << r.message;
    // What was handed out whole is exactly the package's.
    const Picked expected = everything(n);
    // Files read before the damage was noticed must match the package's own files, in order.
    for (std::size_t i = 0; i < r.files.size(); ++i) EXPECT_EQ(r.files[i], expected[i]);
  }
}

TEST(InPlace, ACutPackageIsRefusedAndAWriterThatFailsStopsTheExpansion) {
  const std::string bytes = sample().bytes();
  // Ten bytes are cut from the end.
  PkfMemoryRange cut(bytes.data(), bytes.size() - 10, "pkg");
  const ReadResult r = readInPlace(cut, [](const std::string&) { return true; });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Wrong file format[6] (pkg)");

  PkfMemoryRange whole(bytes.data(), bytes.size(), "pkg");
  PkfStreamArchive package(whole, "pkg");
  ASSERT_TRUE(package.open());
  PkfEntry section;
  ASSERT_EQ(package.next(section), 1);
  PkfEntryReader sectionBytes(whole, section, "pkg", section.name);
  PkfStreamArchive inner(sectionBytes, section.name);
  ASSERT_TRUE(inner.open());
  PkfEntry file;
  ASSERT_EQ(inner.next(file), 1);
  int calls = 0;
  // The writer refuses its first chunk, so it is called once and expansion stops with a write
  // error naming the output path.
  EXPECT_FALSE(pkfExpandEntry(inner, file, "out/a.exe", [&](const unsigned char*, std::size_t) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::string(inner.message()).rfind("Cannot write file out/a.exe (", 0), 0u) << inner.message();
}

TEST(InPlace, StoredBytesAreVerifiedWithoutExpanding) {
  const std::string data = textData(40000, 7) + noiseData(3000, 8);
  const EntrySpec entry = makeEntry("a.exe", data);
  const std::string good = archiveOf({entry, makeEntry("next", "after")});
  // The archive ends with this entry's stored bytes followed by the whole next entry, so their
  // start is counted back from the end.
  const std::size_t storedAt = good.size() - entry.stored.size() - entryBytes(makeEntry("next", "after")).size();
  auto verify = [](const std::string& bytes) {
    PkfMemoryRange memory(bytes.data(), bytes.size(), "pkg");
    PkfStreamArchive archive(memory, "pkg");
    PkfEntry e;
    if (!archive.open() || archive.next(e) != 1) return std::string("unreadable");
    if (!archive.verifyStored(e)) return std::string(archive.message());
    // It stops exactly at the next entry.
    return archive.next(e) == 1 && std::string(e.name) == "next" ? std::string() : std::string("misplaced");
  };
  EXPECT_EQ(verify(good), "");
  for (std::size_t at = storedAt; at < storedAt + entry.stored.size(); at += 97) {
    std::string bytes = good;
    // Every 97th stored byte is flipped; either of the two messages below is accepted as the
    // report.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    const std::string why = verify(bytes);
    SCOPED_TRACE("byte " + std::to_string(at - storedAt));
    EXPECT_TRUE(why == "Wrong file format[6] (pkg)" || why.rfind("Wrong file (a.exe) checksum  CC(", 0) == 0) << why;
  }
}

}  // namespace
