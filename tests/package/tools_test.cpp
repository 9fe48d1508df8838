// The package's own database check, run from an installed copy as an
// administrator runs it: it reads the initial database through zazizad.dll.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "package_test_util.h"
#include "zazizad/tsbase_format.h"

namespace {

struct ToolRun {
  DWORD exitCode;
  std::string output;
};

// The output file handle is inheritable and is passed as both stdout and stderr. The file is read
// back only after the child has exited and the handle is closed.
ToolRun runTool(const std::string& exe, const std::string& args, const std::string& outFile) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + exe + "\" " + args;
  // ~0u stays as the exit code when the process cannot be created, and no case expects that value.
  ToolRun run{~0u, {}};
  if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  run.output = pkgtest::readAll(outFile);
  return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct CheckCase {
  const char* name;
  long corruptAt;  // byte of tsbase.dat flipped, -1: none
  bool removeIndex;
  DWORD exitCode;
  const char* dataLine;
  const char* indexLine;
};

// Each case gives the expected exit code and the Data and Index lines. A single flipped data byte
// is expected to make the index stale as well.
const CheckCase kChecks[] = {
    {"intact", -1, false, 0, "Data: intact", "Index: intact"},
    {"damaged record", 64 + 256 * 1000 + 60, false, 1, "Data: DAMAGED", "Index: missing or stale"},
    {"index missing", -1, true, 1, "Data: intact", "Index: missing or stale"},
};

class DatabaseCheck : public testing::TestWithParam<CheckCase> {};

// The header is read before any corruption, so the expected Records line uses the original count.
TEST_P(DatabaseCheck, ReportsTheStateOfTheInstalledDatabase) {
  const CheckCase& c = GetParam();
  pkgtest::InstalledCopy inst("dbcheck");
  const std::string data = inst.path("Data\\Main\\tsbase.dat");
  std::string bytes = pkgtest::readAll(data);
  tsbase::Header h{};
  ASSERT_GE(bytes.size(), sizeof h);
  std::memcpy(&h, bytes.data(), sizeof h);
  if (c.corruptAt >= 0) {
    // XOR with 0x20 flips one bit in place, and the file is rewritten only in this case.
    bytes[c.corruptAt] ^= 0x20;
    pkgtest::writeAll(data, bytes);
  }
  if (c.removeIndex) {
    ASSERT_TRUE(DeleteFileA(inst.path("Data\\Main\\tsbase.idx").c_str()));
  }

  const ToolRun run = runTool(inst.path("tsdbchk.exe"), "", inst.path("check.txt"));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  // Matching the trailing "\r\n" keeps "Records: 10" from matching a report of "Records: 100".
  EXPECT_TRUE(contains(run.output, "Records: " + std::to_string(h.recordCount) + "\r\n")) << run.output;
  EXPECT_TRUE(contains(run.output, std::string(c.dataLine) + "\r\n")) << run.output;
  EXPECT_TRUE(contains(run.output, std::string(c.indexLine) + "\r\n")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, DatabaseCheck, testing::ValuesIn(kChecks),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                           std::string n;
                           // Each character that is not alphanumeric becomes '_', so "damaged
                           // record" becomes the test name "damaged_record".
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// A realistic package: a database of several megabytes, the whole about 20 MB.
TEST(Package, IsAsLargeAsARealOne) {
  // Adds up the sizes of all files under every section directory. A file whose attributes cannot
  // be read adds nothing.
  std::uint64_t total = 0;
  for (const auto& section : pkgtest::dirsIn(pkgtest::sectionsDir()))
    for (const auto& f : pkgtest::filesIn(pkgtest::sectionsDir() + "\\" + section)) {
      WIN32_FILE_ATTRIBUTE_DATA a;
      if (GetFileAttributesExA((pkgtest::sectionsDir() + "\\" + section + "\\" + f).c_str(), GetFileExInfoStandard, &a))
        total += a.nFileSizeLow;
    }
  // 15u << 20 is 15 MiB and 30u << 20 is 30 MiB.
  EXPECT_GE(total, 15u << 20);
  EXPECT_LE(total, 30u << 20);
}

}  // namespace
