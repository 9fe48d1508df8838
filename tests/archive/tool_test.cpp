// The pkf tool as a release engineer sees it: exit status, standard output
// and standard error.
#include <gtest/gtest.h>

#include <cstdio>

#include "archive_fixture.h"
#include "pkf_tool.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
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

  ScratchDir dir;
};

const char* const usageStart = "usage: pkf create ARCHIVE FILE...\n";

TEST_F(ToolTest, UsageAndMisuse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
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
  EXPECT_TRUE(filesIn(dest).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.pkf")));
}

#ifdef _WIN32
// A package that packs: the setup script in section Main, a directory entry
// marked Type=dir, a file of [VolatileFiles] in section Data.
struct PackageSpec {
  std::string sections = "Main=1\r\nData=1\r\n";
  std::string version = "2.1";
  std::string files;  // more [Files] lines
  std::vector<std::string> dirs;  // more directories, below the sections directory
  std::vector<std::pair<std::string, std::string>> plain;  // more files (path, bytes), below it
};

struct PackagePaths {
  std::string script, sections, out;
};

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
      {[](PackageSpec& p) { p.sections = "Main=1\r\n$tmp$=1\r\n"; },
       "pkf pack: section $tmp$ of [ISections] has a name the installer keeps for its own files"},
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
      {[](PackageSpec& p) { p.plain = {{"Data\\orvnserv.ini", "[Info]\r\nVersion=1.0\r\n"}}; },
       "pkf pack: the orvnserv.ini of section Data has Version 1.0; the installer takes 1.3 or later"},
      {[](PackageSpec& p) {
         p.files = "sub\\a.txt=sub\\a.txt\r\n";
         p.dirs = {"Main\\sub"};
         p.plain = {{"Main\\sub\\a.txt", "nested"}};
       },
       "pkf pack: file sub\\a.txt of [Files] is not directly in a section directory"},
      {[](PackageSpec& p) { p.files = "db=..\\Data\\base.db\r\n"; },
       "pkf pack: file ..\\Data\\base.db of [Files] names a parent directory"},
      {[](PackageSpec& p) { p.files = "up=..\r\n"; }, "pkf pack: file .. of [Files] names a parent directory"},
      {[](PackageSpec& p) {
         p.files = "conf=conf\r\n";
         p.dirs = {"Main\\conf"};
       },
       "pkf pack: file conf of [Files] is a directory in section Main, and [conf] has no Type=dir"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path root = dir.subdir("case" + std::to_string(++n));
    PackageSpec spec;
    c.change(spec);
    const PackagePaths p = makePackage(root, spec);
    SCOPED_TRACE(c.err);
    const ToolRun r = run({"pack", p.script, p.sections, p.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(filesIn(root.string()), std::vector<std::string>{"sections"});
    EXPECT_EQ(filesIn(p.sections), (std::vector<std::string>{"Data", "Main"}));
  }
}
#endif

}  // namespace
