// The pkf tool as a release engineer sees it: exit status, standard output
// and standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "archive_fixture.h"
#include "base/product.h"
#include "pe_resources.h"
#include "pkf_sha256.h"
#include "pkf_tool.h"

namespace {

// The result of one run of the tool: its return status and everything it wrote to each stream.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  // Runs pkfToolRun the way main would run it, with "pkf" put in front as argv[0] and argv ending
  // in a null pointer. args is taken by value so the char pointers stay valid for the call. Output
  // goes to two files in the scratch directory, reopened with "wb" on every run and closed before
  // they are read, so their contents are complete.
  ToolRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "pkf");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string outPath = dir.file("stdout.txt");
    std::string errPath = dir.file("stderr.txt");
    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    std::FILE* err = std::fopen(errPath.c_str(), "wb");
    if (out == nullptr || err == nullptr) throw std::runtime_error("cannot capture output");
    int status = pkfToolRun(static_cast<int>(args.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    return {status, readFile(outPath), readFile(errPath)};
  }

  // Scratch directory for one test; every path the tests make lies inside it.
  ScratchDir dir;
};

// Every usage output must begin with this line.
const char* const usageStart = "usage: pkf create ARCHIVE FILE...\n";

TEST_F(ToolTest, UsageAndMisuse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;
  };
  // Only --help on its own prints usage to stdout and returns 0. Every other row is a misuse: an
  // unknown command, too few or too many arguments, an option without its value, or an option or
  // combination the command refuses. Each misuse prints usage to stderr and returns 2.
  const Case cases[] = {
      {{"--help"}, 0, true},
      {{}, 2, false},
      {{"unpack", "a.pkf"}, 2, false},
      {{"create", "a.pkf"}, 2, false},
      {{"list"}, 2, false},
      {{"list", "a.pkf", "more"}, 2, false},
      {{"extract", "a.pkf"}, 2, false},
      {{"extract", "a.pkf", "dir", "more"}, 2, false},
      {{"--help", "list"}, 2, false},
      {{"pack", "s.ini", "sections"}, 2, false},
      {{"pack", "s.ini", "sections", "out.pkf", "--cprt"}, 2, false},
      {{"pack", "s.ini", "sections", "out.pkf", "--best", "--fast"}, 2, false},
      {{"stamp", "setup.exe", "out.exe", "--cprt", "1"}, 2, false},
      {{"stamp", "setup.exe", "out.exe", "--package"}, 2, false},
      {{"stamp", "setup.exe", "out.exe", "--package", "p.pkf", "--drop-signature", "yes"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    // Whichever stream gets the usage, the other must stay empty.
    const std::string& usage = c.usageOnStdout ? r.out : r.err;
    const std::string& other = c.usageOnStdout ? r.err : r.out;
    EXPECT_EQ(usage.rfind(usageStart, 0), 0u) << usage;
    EXPECT_NE(usage.find("pkf list ARCHIVE\n"), std::string::npos);
    EXPECT_NE(usage.find("pkf extract ARCHIVE DIR\n"), std::string::npos);
    EXPECT_EQ(other, "");
  }
}

TEST_F(ToolTest, CreateListExtract) {
  std::string a = dir.file("setup.ini");
  std::string b = dir.file("server.dll");
  writeFile(a, "[ISections]\r\n");
  writeFile(b, noiseData(40000, 1));
  std::string archive = dir.file("pkg.pkf");

  // The files are given as server.dll then setup.ini, and listing and extraction report them in
  // that same order.
  ToolRun created = run({"create", archive, b, a});
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, "");

  ToolRun listed = run({"list", archive});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "server.dll\nsetup.ini\n");
  EXPECT_EQ(listed.err, "");

  std::string dest = dir.subdir("out");
  ToolRun extracted = run({"extract", archive, dest});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  // extract prints the full path of each file it writes, one per line.
  EXPECT_EQ(extracted.out, dest + separator + "server.dll\n" + dest + separator + "setup.ini\n");
  EXPECT_EQ(extracted.err, "");
  EXPECT_TRUE(readFile(dest + separator + "server.dll") == readFile(b));
}

TEST_F(ToolTest, FailuresPrintTheModuleMessage) {
  std::string missing = dir.file("missing.pkf");
  std::string notArchive = dir.file("plain.txt");
  writeFile(notArchive, "just text, not an archive");
  std::string dest = dir.subdir("out");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each failure returns 1, prints the module's message plus a newline, and writes nothing to
  // stdout; the same non-archive gets [8] from list but [7] from extract.
  const Case cases[] = {
      {{"list", missing}, "Cannot open file " + missing + " (2)\n"},
      {{"list", notArchive}, "Wrong file format[8] (" + notArchive + ")\n"},
      {{"extract", notArchive, dest}, "Wrong file format[7] (" + notArchive + ")\n"},
      {{"extract", missing, dest}, "Cannot open file " + missing + " (2)\n"},
      {{"create", dir.file("new.pkf"), notArchive, missing}, "No access to file " + missing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // No failing run leaves files behind: the destination stays empty, and create, refused over its
  // missing second input, writes no archive.
  EXPECT_TRUE(filesIn(dest).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.pkf")));
}

// A package that packs: the setup script in section Main, a directory entry
// marked Type=dir, a file of [VolatileFiles] in section Data.
struct PackageSpec {
  // The [ISections] lines; Main and Data by default.
  std::string sections = "Main=1\r\nData=1\r\n";
  // Written as the [Info] Version of Main's orvnserv.ini.
  std::string version = "2.1";
  std::string files;  // more [Files] lines
  std::vector<std::string> dirs;  // more directories, below the sections directory
  std::vector<std::pair<std::string, std::string>> plain;  // more files (path, bytes), below it
};

struct PackagePaths {
  std::string script, sections, out;
};

// Lays out a package that packs: Main holds orvnserv.ini, srv.exe and the empty directory logs,
// and Data holds base.db. The script lists srv.exe and logs under [Files] and base.db under
// [VolatileFiles]. Returns the script, the sections directory and the output path root/server.pkf,
// which is not yet written.
PackagePaths makePackage(const std::filesystem::path& root, const PackageSpec& spec) {
  const auto sections = root / "sections";
  std::filesystem::create_directories(sections / "Main" / "logs");
  std::filesystem::create_directories(sections / "Data");
  writeFile((sections / "Main" / "orvnserv.ini").string(),
            "[Info]\r\nVersion=" + spec.version + "\r\n[ISections]\r\n" + spec.sections +
                "[Files]\r\nsrv.exe=srv.exe\r\nlogs=logs\r\n" + spec.files +
                "[logs]\r\nType=dir\r\n[VolatileFiles]\r\nbase.db=base.db\r\n");
  writeFile((sections / "Main" / "srv.exe").string(), "MZ program");
  writeFile((sections / "Data" / "base.db").string(), "rows");
  for (const auto& d : spec.dirs) std::filesystem::create_directories(sections / d);
  for (const auto& [path, bytes] : spec.plain) writeFile((sections / path).string(), bytes);
  return {(sections / "Main" / "orvnserv.ini").string(), sections.string(), (root / "server.pkf").string()};
}

TEST_F(ToolTest, PackRefusesWhatTheInstallerWouldRefuseAndLeavesNothing) {
  {
    const PackagePaths p = makePackage(dir.subdir("good"), {});
    const ToolRun r = run({"pack", p.script, p.sections, p.out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Sections appear in [ISections] order, Main before Data.
    EXPECT_EQ(run({"list", p.out}).out, "Main\nData\n");
  }
  struct Case {
    void (*change)(PackageSpec&);
    std::string err;
  };
  const Case cases[] = {
      {[](PackageSpec& p) { p.sections = "Main=1\r\nData=1\r\nDATA=1\r\n"; },
       "pkf pack: sections Data and DATA of [ISections] differ only in letter case"},
      {[](PackageSpec& p) { p.sections = "Main=1\r\nData=1\r\nMain=2\r\n"; },
       "pkf pack: section Main is listed twice in [ISections]"},
      {[](PackageSpec& p) { p.sections = "Main=1\r\n..=1\r\n"; },
       "pkf pack: section \"..\" of [ISections] is not a safe archive entry name"},
      {[](PackageSpec& p) { p.sections = "Main=1\r\nNUL=1\r\n"; },
       "pkf pack: section \"NUL\" of [ISections] is not a safe archive entry name"},
      {[](PackageSpec& p) { p.sections = "Main=1\r\nTsUninst.exe=1\r\n"; },
       "pkf pack: section TsUninst.exe of [ISections] has a name the installer keeps for its own files"},
      {[](PackageSpec& p) { p.sections = "Main=1\r\nServer.pkf=1\r\n"; },
       "pkf pack: section Server.pkf of [ISections] has a name the installer keeps for its own files"},
      // Windows would find the directory Data for it.
      {[](PackageSpec& p) { p.sections = "Main=1\r\nData.=1\r\n"; },
       "pkf pack: section \"Data.\" of [ISections] is not a safe archive entry name"},
      {[](PackageSpec& p) { p.version = "2"; },
       "pkf pack: no section holds an orvnserv.ini with a [Info] Version of the form major.minor"},
      {[](PackageSpec& p) { p.version = "1.2"; },
       "pkf pack: the orvnserv.ini of section Main has Version 1.2; the installer takes 1.3 or later"},
      // The installer takes the setup script of the last section that holds one.
      {[](PackageSpec& p) { p.plain = {{"Data/orvnserv.ini", "[Info]\r\nVersion=1.0\r\n"}}; },
       "pkf pack: the orvnserv.ini of section Data has Version 1.0; the installer takes 1.3 or later"},
      {[](PackageSpec& p) {
         p.files = "sub\\a.txt=sub\\a.txt\r\n";
         p.dirs = {"Main/sub"};
         p.plain = {{"Main/sub/a.txt", "nested"}};
       },
       "pkf pack: file sub\\a.txt of [Files] is not directly in a section directory"},
      {[](PackageSpec& p) { p.files = "db=..\\Data\\base.db\r\n"; },
       "pkf pack: file ..\\Data\\base.db of [Files] names a parent directory"},
      {[](PackageSpec& p) { p.files = "up=..\r\n"; }, "pkf pack: file .. of [Files] names a parent directory"},
      {[](PackageSpec& p) {
         p.files = "conf=conf\r\n";
         p.dirs = {"Main/conf"};
       },
       "pkf pack: file conf of [Files] is a directory in section Main, and [conf] has no Type=dir"},
  };
  // Each case gets its own root, case1, case2 and so on, so no case sees another's files.
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path root = dir.subdir("case" + std::to_string(++n));
    PackageSpec spec;
    c.change(spec);
    const PackagePaths p = makePackage(root, spec);
    SCOPED_TRACE(c.err);
    const ToolRun r = run({"pack", p.script, p.sections, p.out});
    EXPECT_EQ(r.status, 1);
    // Each refusal returns 1 with exactly one line on stderr.
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    // Nothing is written: no server.pkf beside sections, and nothing new at the top of the
    // sections directory.
    EXPECT_EQ(filesIn(root.string()), std::vector<std::string>{"sections"});
    EXPECT_EQ(filesIn(p.sections), (std::vector<std::string>{"Data", "Main"}));
  }
}

// FILETIME of a time given in seconds since 1970.
std::uint64_t filetimeOf(std::int64_t unixSeconds) {
  // FILETIME counts 100-nanosecond ticks, so seconds are multiplied by 10,000,000 and added to the
  // tick count between FILETIME's epoch and 1970. 0 gives the constant itself, and 1 gives it plus
  // 10,000,000.
  return 116444736000000000ULL + static_cast<std::uint64_t>(unixSeconds) * 10000000ULL;
}

void setTime(const std::string& path, std::int64_t unixSeconds) {
  using namespace std::chrono;
  const auto since = sys_seconds{seconds{unixSeconds}};
  // from_sys converts the system-clock time to the file clock that last_write_time takes.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(since));
}

std::uint64_t u64In(const std::string& bytes, std::size_t at) {
  std::uint64_t v = 0;
  // Little-endian: the byte at at + 7 is shifted in first, so the bytes 01 02 00 00 00 00 00 00
  // read as 0x0201.
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST_F(ToolTest, PackTakesItsOrderAndTimesFromTheInputsOnly) {
  PackageSpec spec;
  // Made in the reverse of their names' order: the archive lists them by name.
  spec.plain = {{"Main/zeta.txt", "z"}, {"Main/Beta.txt", "b"}, {"Main/alpha.txt", "a"}};
  const PackagePaths p = makePackage(dir.subdir("pkg"), spec);
  std::int64_t when = 1700000000;
  // The files get times 1700000100 to 1700000600 in steps of 100, in this order, so Data/base.db
  // is newest and Beta.txt, fourth, gets 1700000400.
  for (const char* f : {"Main/orvnserv.ini", "Main/srv.exe", "Main/zeta.txt", "Main/Beta.txt", "Main/alpha.txt",
                        "Data/base.db"})
    setTime(p.sections + "/" + f, when += 100);
  // when now holds 1700000600.
  const std::uint64_t newest = filetimeOf(when);

  ASSERT_EQ(run({"pack", p.script, p.sections, p.out}).status, 0);
  const std::string outer = readFile(p.out);
  // The outer archive's header holds its time at offset 8.
  EXPECT_EQ(u64In(outer, 8), newest) << "archive header time";
  const std::string dest = dir.subdir("outer");
  ASSERT_EQ(run({"extract", p.out, dest}).status, 0);
  // Each section archive: its header and its entry in the package carry the
  // newest time; each file's entry its own last-write time, as creation too.
  EXPECT_EQ(u64In(outer, 256 + 24), newest);
  EXPECT_EQ(u64In(outer, 256 + 32), newest);
  const std::string main = dest + "/Main";
  // Entries are in byte order of their names, so capital B sorts before lowercase a and Beta.txt
  // comes first.
  EXPECT_EQ(run({"list", main}).out, "Beta.txt\nalpha.txt\norvnserv.ini\nsrv.exe\nzeta.txt\n");
  const std::string inner = readFile(main);
  EXPECT_EQ(u64In(inner, 8), newest);
  // The first entry, at 256, is Beta.txt; its time fields at 24 and 32 both hold its own write
  // time.
  EXPECT_EQ(u64In(inner, 256 + 24), filetimeOf(1700000000 + 400));  // Beta.txt, made fourth
  EXPECT_EQ(u64In(inner, 256 + 32), filetimeOf(1700000000 + 400));
}

TEST_F(ToolTest, PackFindsDirectoriesAndFilesWithoutRegardToCase) {
  // As Windows finds them: a section directory and a listed file spelled in
  // other letter case.
  PackageSpec spec;
  spec.files = "upper=SRV.EXE\r\n";
  const PackagePaths p = makePackage(dir.subdir("pkg"), spec);
  // On disk the section is now only DATA, while the script still says Data.
  std::filesystem::rename(p.sections + "/Data", p.sections + "/DATA");
  const ToolRun r = run({"pack", p.script, p.sections, p.out});
  ASSERT_EQ(r.status, 0) << r.err;
  // The archive keeps the spelling used in [ISections], not the directory's spelling.
  EXPECT_EQ(run({"list", p.out}).out, "Main\nData\n");
  const std::string dest = dir.subdir("out");
  ASSERT_EQ(run({"extract", p.out, dest}).status, 0);
  // Data's section archive holds only base.db from [VolatileFiles].
  EXPECT_EQ(run({"list", dest + "/Data"}).out, "base.db\n");
}

TEST_F(ToolTest, PackBestMakesSmallerSectionsOfTheSameFiles) {
  PackageSpec spec;
  spec.plain = {{"Data/text.txt", textData(300000, 7)}};
  const PackagePaths p = makePackage(dir.subdir("pkg"), spec);
  const std::string best = dir.file("best.pkf");
  ASSERT_EQ(run({"pack", p.script, p.sections, p.out}).status, 0);
  // The same inputs packed with --best must come out under 90 percent of the default package's
  // size.
  ASSERT_EQ(run({"pack", p.script, p.sections, best, "--cprt", "0", "--best"}).status, 0);
  EXPECT_LT(readFile(best).size(), readFile(p.out).size() * 9 / 10);
  const std::string dest = dir.subdir("best");
  ASSERT_EQ(run({"extract", best, dest}).status, 0);
  const std::string files = dir.subdir("files");
  // Two extractions: the package into its sections, then the Data section into its files.
  ASSERT_EQ(run({"extract", dest + "/Data", files}).status, 0);
  EXPECT_TRUE(readFile(files + "/text.txt") == readFile(p.sections + "/Data/text.txt"));
}

TEST_F(ToolTest, StampRefusesWhatItCannotStampAndLeavesNothing) {
  const std::string package = dir.file("server.pkf");
  // Both inputs exist; setup.txt begins with MZ yet is refused as not a Windows program.
  writeFile(package, "TSPK package bytes");
  const std::string text = dir.file("setup.txt");
  writeFile(text, "MZ but no program");
  const std::string out = dir.file("out.exe");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"stamp", text, out, "--package", dir.file("none.pkf")}, "pkf stamp: cannot read package " + dir.file("none.pkf")},
      {{"stamp", dir.file("none.exe"), out, "--package", package}, "pkf stamp: cannot read " + dir.file("none.exe")},
      {{"stamp", text, out, "--package", package},
       "pkf stamp: cannot write the resources of " + out + ": " + text + " is not a Windows program"},
      {{"stamp", text, out, "--package", package, "--name-ru", "Caf\xC3\xA9"},
       "pkf stamp: --name-ru has letters that code page 1251 does not hold"},
      {{"stamp", text, out, "--package", package, "--long-name-ru", "\xC0"},
       "pkf stamp: --long-name-ru has letters that code page 1251 does not hold"},
      {{"stamp", text, out, "--package", package, "--reg-value", std::string(260, 'r')},
       "pkf stamp: --reg-value has 260 characters; the installer reads at most 259 of resource RBP"},
  };
  // Every refusal returns 1, prints one line and leaves no output file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Little-endian 32-bit read, like u64In.
std::uint32_t u32In(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// Pads with zeros up to size, or cuts down if longer: padded("MZ", 0x3C) is 60 bytes, so the next
// field lands at 0x3C.
std::string padded(std::string bytes, std::size_t size) {
  bytes.resize(size, '\0');
  return bytes;
}

// The fields of a 32-bit program's headers the tests look at.
constexpr std::size_t kOptional = 0x58;  // the optional header, behind "PE\0\0" at 0x40
// Data directories start 96 bytes into a PE32 optional header, 8 bytes each (address and size);
// index 2 is resources, 4 security, 5 base relocations.
constexpr std::size_t kDirectories = kOptional + 96;
// The section table follows the 224-byte optional header.
constexpr std::size_t kSections = kOptional + 224;

struct SectionHeader {
  std::string name;
  std::uint32_t virtualSize, virtualAddress, rawSize, rawAt;
};

std::vector<SectionHeader> sectionsOf(const std::string& image) {
  std::vector<SectionHeader> sections;
  // The 32-bit read at 0x44 holds Machine in its low half and the number of sections in its high
  // half.
  for (std::uint32_t i = 0; i < (u32In(image, 0x44) >> 16); ++i) {
    const std::size_t h = kSections + 40 * i;
    // Building a string from c_str stops at the first NUL, so ".text\0\0\0" becomes ".text".
    sections.push_back({image.substr(h, 8).c_str(), u32In(image, h + 8), u32In(image, h + 12), u32In(image, h + 16),
                        u32In(image, h + 20)});
  }
  return sections;
}

// A program as a linker lays it out, with sections packed at the file
// alignment of 512: code, resources (resource "TM"/"TM") and relocations,
// the resources starting off a page in the file.
std::string smallProgram() {
  // The resource tree: type, name and language directories, the two names,
  // the data entry, the data.
  const std::uint32_t rsrcVa = 0x2000;
  // Offsets with the high bit set mark names and subdirectories, as in the PE resource format; the
  // tests read the data back as resource TM/TM.
  std::string tree = le32(0) + le32(0) + le32(0) + le16(1) + le16(0) + le32(0x80000000u | 72) + le32(0x80000000u | 24);
  tree += le32(0) + le32(0) + le32(0) + le16(1) + le16(0) + le32(0x80000000u | 78) + le32(0x80000000u | 48);
  tree += le32(0) + le32(0) + le32(0) + le16(0) + le16(1) + le32(0) + le32(84);
  tree += le16(2) + le16('T') + le16('M') + le16(2) + le16('T') + le16('M');
  tree += le32(rsrcVa + 104) + le32(4) + le32(0) + le32(0);
  tree += le32(0) + le32(7);  // the data, aligned to 8

  // e_lfanew at 0x3C points at the PE signature at 0x40.
  std::string headers = padded("MZ", 0x3C) + le32(0x40) + "PE" + std::string(2, '\0');
  // Machine 0x14C, three sections and a 224-byte optional header.
  headers += le16(0x14C) + le16(3) + le32(0) + le32(0) + le32(0) + le16(224) + le16(0x0102);
  // PE32 optional header: SizeOfInitializedData 0x400 at offset 8, section alignment 0x1000, file
  // alignment 0x200, SizeOfImage 0x4000 at 56 and a checksum of 0 at 64. The stamping tests read
  // these offsets back. It ends by declaring 16 data directories.
  std::string optional = le16(0x10B) + std::string(6, '\0') + le32(0x400) + le32(0) + le32(0x1000) + le32(0x1000) +
                         le32(0x2000) + le32(0x400000) + le32(0x1000) + le32(0x200) + std::string(16, '\0') +
                         le32(0x4000) + le32(0x200) + le32(0) + le16(2) + le16(0) + std::string(16, '\0') + le32(0) +
                         le32(16);
  std::string directories(128, '\0');
  // Directory 2 points at the resource tree in .rsrc, and directory 5 at the 12-byte relocation
  // block.
  directories.replace(2 * 8, 8, le32(rsrcVa) + le32(static_cast<std::uint32_t>(tree.size())));
  directories.replace(5 * 8, 8, le32(0x3000) + le32(12));
  headers += optional + directories;
  // Every section gets 0x200 raw bytes, one file-alignment unit.
  const auto section = [](const char* name, std::uint32_t size, std::uint32_t va, std::uint32_t at) {
    return padded(name, 8) + le32(size) + le32(va) + le32(0x200) + le32(at) + std::string(12, '\0') +
           le32(0x40000040);
  };
  headers += section(".text", 0x10, 0x1000, 0x200);
  // .rsrc starts at file offset 0x400, off a 4096-byte page, which stamping has to change.
  headers += section(".rsrc", static_cast<std::uint32_t>(tree.size()), rsrcVa, 0x400);
  headers += section(".reloc", 12, 0x3000, 0x600);
  // One relocation block for page 0x1000, 12 bytes long, holding one type-3 entry at offset 0 and
  // one padding entry.
  const std::string relocs = le32(0x1000) + le32(12) + le16(0x3000) + le16(0);
  // File layout: headers at 0, code (a lone 0xC3) at 0x200, resources at 0x400 and relocations at
  // 0x600, 0x800 bytes in all.
  return padded(headers, 0x200) + padded("\xC3", 0x200) + padded(tree, 0x200) + padded(relocs, 0x200);
}

struct StampedRun {
  std::string package, image;
};

class StampTest : public ToolTest {
 protected:
  // Writes setup.exe once per test and reuses it, writes the package as name.pkf, and stamps
  // name.exe with --name Server; the image is empty when no output file was made.
  StampedRun stamp(const std::string& name, const std::string& packageBytes) {
    const std::string setup = dir.file("setup.exe"), package = dir.file(name + ".pkf"), out = dir.file(name + ".exe");
    if (!std::filesystem::exists(setup)) writeFile(setup, smallProgram());
    writeFile(package, packageBytes);
    const ToolRun r = run({"stamp", setup, out, "--package", package, "--name", "Server"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return {packageBytes, std::filesystem::exists(out) ? readFile(out) : std::string()};
  }
};

// Gives nullopt when the image has no such resource.
std::optional<std::string> resourceOf(const std::string& image, const std::string& type, const std::string& name) {
  const auto data = peFindResource(PeImage(image.begin(), image.end()), type, name);
  return data ? std::optional<std::string>(std::string(data->begin(), data->end())) : std::nullopt;
}

// The digest of a stamped program without its package and digest, as the
// installer computes it of its own file.
std::string programDigest(const std::string& image) {
  const PeView view(reinterpret_cast<const unsigned char*>(image.data()), image.size());
  auto layout = peDigestLayout(view);
  const auto package = peResourceFileRange(view, kPackageResourceType, kPackageResourceName);
  const auto hash = peResourceFileRange(view, kPackageResourceType, kPackageHashResourceName);
  if (!layout || !package || !hash) return "not a stamped program";
  layout->skipped.push_back(*package);
  layout->skipped.push_back(*hash);
  const auto d = peImageDigest(view, *layout);
  return d ? std::string(d->begin(), d->end()) : "too short";
}

std::string digestOf(const std::string& bytes) {
  const PkfSha256Digest d = pkfSha256(bytes.data(), bytes.size());
  return std::string(d.begin(), d.end());
}

TEST_F(StampTest, CarriesThePackageAndTheDigestOfItsBytes) {
  const struct {
    const char* name;
    std::string package;
  } cases[] = {{"small", "TSPK package bytes"}, {"large", noiseData(300000, 9)}, {"block", std::string(64, 'p')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StampedRun s = stamp(c.name, c.package);
    EXPECT_EQ(resourceOf(s.image, kPackageResourceType, kPackageResourceName), c.package);
    const auto hash = resourceOf(s.image, kPackageResourceType, kPackageHashResourceName);
    ASSERT_TRUE(hash);
    // 64 bytes: the package's SHA-256 followed by the program's digest, 32 bytes each.
    ASSERT_EQ(hash->size(), 64u);
    EXPECT_EQ(hash->substr(0, 32), digestOf(c.package));
    // The second half names the program without its package and this
    // digest: a byte of its code changes it, the header checksum (which
    // signing sets) does not.
    EXPECT_EQ(hash->substr(32), programDigest(s.image));
    std::string code = s.image;
    // The byte after the 0xC3 in .text.
    code[sectionsOf(code)[0].rawAt + 1] ^= 1;
    EXPECT_NE(programDigest(code), hash->substr(32));
    std::string checksum = s.image;
    // Offset 64 of the optional header is the checksum.
    checksum[kOptional + 64] ^= 1;
    EXPECT_EQ(programDigest(checksum), hash->substr(32));
  }
  // The same inputs make the same bytes; another package another digest.
  EXPECT_EQ(stamp("again", "TSPK package bytes").image, stamp("small", "TSPK package bytes").image);
  EXPECT_NE(resourceOf(stamp("other", "TSPK package byteS").image, kPackageResourceType, kPackageHashResourceName),
            resourceOf(stamp("small", "TSPK package bytes").image, kPackageResourceType, kPackageHashResourceName));
}

TEST_F(StampTest, PutsTheResourcesOnAPageOfTheFileAndKeepsTheProgramWhole) {
  const std::string setup = smallProgram();
  const std::vector<SectionHeader> before = sectionsOf(setup);
  // Stamping must move .rsrc, so the input must not already have it on a page.
  ASSERT_NE(before[1].rawAt % 4096, 0u) << "the program to stamp has its resources on a page already";
  for (const std::string& package : {std::string("TSPK package bytes"), noiseData(70000, 4)}) {
    SCOPED_TRACE(package.size());
    const std::string image = stamp("server", package).image;
    const std::vector<SectionHeader> after = sectionsOf(image);
    ASSERT_EQ(after.size(), before.size());
    const SectionHeader &text = after[0], &rsrc = after[1], &reloc = after[2];
    EXPECT_EQ(rsrc.name, ".rsrc");
    EXPECT_EQ(rsrc.rawAt % 4096, 0u);
    EXPECT_GE(rsrc.rawAt, text.rawAt + text.rawSize);
    // .reloc directly follows .rsrc in the file.
    EXPECT_EQ(reloc.rawAt, rsrc.rawAt + rsrc.rawSize);
    for (const SectionHeader& s : after) EXPECT_EQ(s.rawAt % 512, 0u) << s.name;
    // Code and relocations are as they were, the relocations past the grown resources.
    EXPECT_EQ(image.substr(text.rawAt, text.rawSize), setup.substr(before[0].rawAt, before[0].rawSize));
    EXPECT_EQ(image.substr(reloc.rawAt, reloc.rawSize), setup.substr(before[2].rawAt, before[2].rawSize));
    EXPECT_GE(reloc.virtualAddress, rsrc.virtualAddress + rsrc.virtualSize);
    EXPECT_EQ(reloc.virtualAddress % 4096, 0u);
    EXPECT_EQ(u32In(image, kDirectories + 5 * 8), reloc.virtualAddress);
    EXPECT_EQ(u32In(image, kDirectories + 2 * 8), rsrc.virtualAddress);
    EXPECT_EQ(u32In(image, kDirectories + 2 * 8 + 4), rsrc.virtualSize);
    // SizeOfImage: the 12 bytes of .reloc take one 4096-byte page past its address.
    EXPECT_EQ(u32In(image, kOptional + 56), reloc.virtualAddress + 4096) << "size of image";
    // Initialized data grows by exactly what .rsrc grew in the file: 0x400 minus the old 0x200,
    // plus the new raw size.
    EXPECT_EQ(u32In(image, kOptional + 8), 0x400 - before[1].rawSize + rsrc.rawSize) << "initialized data";
    EXPECT_EQ(image.size(), reloc.rawAt + reloc.rawSize);
    // The resources the program had, and the stamped ones, read back whole.
    EXPECT_EQ(resourceOf(image, "TM", "TM"), le32(7));
    // The --name value with its terminating NUL, 7 bytes.
    EXPECT_EQ(resourceOf(image, "TM", "PN00"), std::string("Server", 7));
    EXPECT_EQ(resourceOf(image, kPackageResourceType, kPackageResourceName), package);
    EXPECT_EQ(resourceOf(image, kPackageResourceType, kPackageHashResourceName).value_or("").substr(0, 32),
              digestOf(package));
  }
}

// What an installer does to make its uninstaller of its own file: the
// package and its digest go, a resource comes.
const std::vector<PeResourceName> kPackage = {{kPackageResourceType, kPackageResourceName},
                                              {kPackageResourceType, kPackageHashResourceName}};
// The bytes 1, 0, 0, 0 read back as le32(1).
const std::vector<PeResource> kUninstallerResources = {{"TM", "UNIN", 0, {1, 0, 0, 0}}};

PeView viewOf(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST_F(StampTest, AnImageWithoutItsPackageIsMadeWithoutReadingThePackage) {
  // GuardedBytes works in whole pages, so the package is 4 pages and 123 bytes long, enough to
  // cover at least 3 whole pages.
  const std::size_t page = GuardedBytes::pageSize();
  const std::string package = noiseData(4 * page + 123, 5);
  const std::string image = stamp("server", package).image;
  const std::size_t at = image.find(package);
  ASSERT_NE(at, std::string::npos);
  GuardedBytes guarded(image);
  // from and to bound the pages inside the package that are made unreadable.
  const auto [from, to] = guarded.guard(at, at + package.size());
  ASSERT_GE(to - from, 3 * page);
  // The guard holds: a read of the package's pages ends the program.
  const auto readGuarded = [&] { return *static_cast<const volatile unsigned char*>(guarded.data() + from); };
  EXPECT_DEATH(readGuarded(), "");

  PeImage made;
  // peUpdateResourcesFrom reads the guarded copy, and touching the package's pages would end the
  // test, so success shows they were not read; an empty string means no error.
  ASSERT_EQ(peUpdateResourcesFrom(PeView(guarded.data(), guarded.size()), kUninstallerResources, kPackage, made), "");
  // The same bytes as an update of the image read whole.
  PeImage whole(image.begin(), image.end());
  ASSERT_EQ(peUpdateResources(whole, kUninstallerResources, kPackage), "");
  // The result equals an in-memory update of the whole image.
  EXPECT_EQ(made, whole);
  EXPECT_FALSE(peFindResource(made, kPackageResourceType, kPackageResourceName));
  EXPECT_FALSE(peFindResource(made, kPackageResourceType, kPackageHashResourceName));
  const std::string madeText(made.begin(), made.end());
  EXPECT_EQ(resourceOf(madeText, "TM", "TM"), le32(7));
  EXPECT_EQ(resourceOf(madeText, "TM", "UNIN"), le32(1));
  // The headers and the code, the resources on the next page of the file, the relocations.
  EXPECT_EQ(made.size(), 0x1000u + 0x200 + 0x200);
}

TEST_F(StampTest, AnImageIsUpdatedIntoANewOneThatASignatureWouldNotCover) {
  const std::string unsigned_ = stamp("server", "TSPK package bytes").image;
  // Signed as a signer signs: bytes behind the sections stay, the table
  // comes after zeros up to 8 bytes, and the security directory points at it.
  const std::string tail = "tail";
  // unsigned_ ends on a 512-byte boundary, so "tail" plus four zeros bring it to a multiple of 8,
  // where the table starts.
  std::string signed_ = unsigned_ + tail + std::string(4, '\0');
  // A 16-byte certificate table: its length, revision 0x200, type 2 and 8 bytes of content.
  const std::string table = le32(16) + le16(0x200) + le16(2) + "certific";
  // Directory 4 takes the table's file offset, which is the current length, and its size of 16.
  signed_.replace(kDirectories + 4 * 8, 8, le32(static_cast<std::uint32_t>(signed_.size())) + le32(16));
  signed_ += table;
  ASSERT_TRUE(peIsSigned(viewOf(signed_)));

  struct Case {
    const char* name;
    std::string image;
    bool dropSignature;
    std::string why;
  };
  const Case cases[] = {{"unsigned", unsigned_, false, ""},
                        {"unsigned, nothing to drop", unsigned_, true, ""},
                        {"signed", signed_, false, "is signed"},
                        {"signed, dropped", signed_, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker value, so a refusal can be seen to leave made untouched.
    PeImage made = {'o', 'l', 'd'};
    // A signed image is refused with "is signed" unless dropSignature is set; an unsigned one is
    // updated either way.
    ASSERT_EQ(peUpdateResourcesFrom(viewOf(c.image), kUninstallerResources, kPackage, made, c.dropSignature), c.why);
    if (!c.why.empty()) {
      EXPECT_EQ(made, PeImage({'o', 'l', 'd'})) << "left as it was";
      continue;
    }
    // As the signature dropped first, then the resources updated.
    PeImage stepwise(c.image.begin(), c.image.end());
    ASSERT_EQ(peDropSignature(stepwise), "");
    ASSERT_EQ(peUpdateResources(stepwise, kUninstallerResources, kPackage), "");
    EXPECT_EQ(made, stepwise);
    EXPECT_FALSE(peIsSigned(made));
    const std::string madeText(made.begin(), made.end());
    EXPECT_EQ(resourceOf(madeText, "TM", "UNIN"), le32(1));
    EXPECT_EQ(madeText.find(table), std::string::npos);
    // Only the signed image had tail after its sections; the tail survives while the certificate
    // table is gone.
    EXPECT_EQ(madeText.substr(made.size() - tail.size()) == tail, c.image == signed_)
        << "what followed the sections stays";
  }
}

}  // namespace
