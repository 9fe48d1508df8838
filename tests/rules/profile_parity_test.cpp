// The portable reader against Windows' own profile functions (here Wine's),
// call by call on the awkward scripts: the same buffers, the same results.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "awkward_scripts.h"
#include "script/rules/ini_reader.h"

namespace {

// Escapes every byte outside printable ASCII (0x20 to 0x7E) as \xNN, so a failure shows the NULs
// that separate section lines and the code-page 1251 bytes readably; both sides of each comparison
// go through it.
std::string printable(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    char hex[8];
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    else std::snprintf(hex, sizeof hex, "\\x%02X", c), out += hex;
  }
  return out;
}

// Writes the script's bytes unchanged (binary mode, so no newline translation) to a new temporary
// file for the Windows profile functions to read. GetTempFileNameA with 0 creates a file of a
// unique name, and the caller deletes it when the script is done.
std::string writeScript(const std::string& bytes) {
  char dir[MAX_PATH];
  char path[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  GetTempFileNameA(dir, "ini", 0, path);
  std::FILE* f = std::fopen(path, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TEST(ProfileParity, TheReaderReadsAsWindows) {
  // The installer runs with code page 1251; so must this comparison.
  ASSERT_EQ(GetACP(), 1251u) << "run with a Russian locale of code page 1251";
  for (const AwkwardScript& script : awkwardScripts()) {
    SCOPED_TRACE(script.what);
    const std::string path = writeScript(script.bytes);
    const SetupIniFile reader(script.bytes);
    for (const std::string& section : script.sections) {
      for (std::size_t size : awkwardSizes()) {
        // Two zero bytes past the size Windows is told, so the buffer is never empty; only the
        // first `size` bytes are compared.
        std::vector<char> buffer(size + 2, '\0');
        const int result = static_cast<int>(GetPrivateProfileSectionA(section.c_str(), buffer.data(),
                                                                      static_cast<DWORD>(size), path.c_str()));
        const SetupIniFile::SectionRead read = reader.getSection(section, size);
        // Takes exactly `size` bytes, embedded NULs included, because the reader's section result
        // is the whole buffer too.
        const std::string windows(buffer.data(), size);
        EXPECT_EQ(printable(read.buffer), printable(windows)) << "section [" << printable(section) << "] size " << size;
        EXPECT_EQ(read.result, result) << "section [" << printable(section) << "] size " << size;
      }
      for (const std::string& key : script.keys) {
        if (key.empty()) continue;  // Windows leaves the buffer untouched for an empty key
        for (std::size_t size : awkwardSizes()) {
          // One spare zero byte gives the buffer a terminator even when `size` is 0, so building a
          // string from it stops inside the vector.
          std::vector<char> buffer(size + 1, '\0');
          const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                                   static_cast<DWORD>(size), path.c_str());
          const std::string read = reader.getString(section, key, "", size);
          EXPECT_EQ(printable(read), printable(buffer.data()))
              << "[" << printable(section) << "] " << printable(key) << " size " << size;
          // GetPrivateProfileStringA returns the count of characters copied without the
          // terminator, which is what the reader's string length must equal.
          EXPECT_EQ(read.size(), n) << "[" << printable(section) << "] " << printable(key) << " size " << size;
        }
        // A default of 99 makes a missing or empty key show up as 99 on both sides rather than as
        // 0.
        EXPECT_EQ(reader.getInt(section, key, 99), GetPrivateProfileIntA(section.c_str(), key.c_str(), 99, path.c_str()))
            << "[" << printable(section) << "] " << printable(key);
      }
    }
    DeleteFileA(path.c_str());
  }
}

}  // namespace
