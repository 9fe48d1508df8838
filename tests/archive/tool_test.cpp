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

}  // namespace
