// The package's upgrade library called as the installer calls it: loaded from
// the unpacked package, setup_SetLangId first after every load, then
// setup_UpdateData or setup_SetFileSecurities, freed after each use.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_test_util.h"

namespace {

using SetLangIdFn = int(WINAPI*)(int);
using SetFileSecuritiesFn = int(WINAPI*)(HWND, const char*);
using UpdateDataFn = int(WINAPI*)(HWND, const char*, DWORD, DWORD);

std::string libraryPath() { return pkgtest::sectionsDir() + "\\Main\\tssupgr.dll"; }

class Library {
 public:
  // A failed load leaves module_ null, which operator bool reports. The destructor frees only a
  // loaded module, and with copying deleted each load is freed exactly once.
  Library() : module_(LoadLibraryA(libraryPath().c_str())) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <class Fn>
  Fn get(const char* name) const {
    // The pointer is converted through void* to the typed function pointer. A missing export, or a
    // null module, gives null.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  explicit operator bool() const { return module_ != nullptr; }

 private:
  HMODULE module_;
};

// What the installer's upgrade step does (setup_UpdateData).
int updateData(int english, HWND owner, const std::string& dir, DWORD prev, DWORD next) {
  // Each call loads the library afresh, so setup_SetLangId comes first after every load and
  // appears once per call in the record.
  Library lib;
  EXPECT_TRUE(lib);
  lib.get<SetLangIdFn>("setup_SetLangId")(english);
  return lib.get<UpdateDataFn>("setup_UpdateData")(owner, dir.c_str(), prev, next);
}

// What the installer's security step does (setup_SetFileSecurities).
void setFileSecurities(int english, HWND owner, const std::string& installDir) {
  Library lib;
  EXPECT_TRUE(lib);
  lib.get<SetLangIdFn>("setup_SetLangId")(english);
  lib.get<SetFileSecuritiesFn>("setup_SetFileSecurities")(owner, installDir.c_str());
}

// Formats as eight uppercase hex digits, so 0x00010009 gives "00010009", as in the record's prev,
// new and owner fields.
std::string hex8(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(v));
  return buf;
}

// The high 16 bits are the major number and the low 16 the minor, so 0x00010009 gives "1.9".
std::string versionText(DWORD v) { return std::to_string(v >> 16) + "." + std::to_string(v & 0xFFFF); }

// An owner window such as the installer's wizard page.
class Window {
 public:
  // A popup STATIC window that is never shown; it serves only as an owner handle.
  Window() : hwnd_(CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Window() { DestroyWindow(hwnd_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND get() const { return hwnd_; }
  // The handle is truncated to 32 bits in the record's format, so a null handle gives
  // "owner=0x00000000".
  std::string field() const { return "owner=0x" + hex8(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd_))); }

 private:
  HWND hwnd_;
};

class ScratchDir {
 public:
  // Each instance gets a unique directory, removed before use and again on destruction. The four
  // Data subdirectories are created up front, and the security test removes Data\Protected to make
  // that step fail.
  ScratchDir() : dir_("C:\\package-tests\\upgrade-" + pkgtest::uniqueSuffix()) {
    pkgtest::deleteTree(dir_);
    for (const char* d : {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"})
      pkgtest::createPath(dir_ + "\\" + d);
  }
  ~ScratchDir() { pkgtest::deleteTree(dir_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "\\" + rel; }
  // The library writes its record to Data\tssupgr.log, one call per line.
  std::vector<std::string> record() const { return pkgtest::splitLines(pkgtest::readAll(path("Data\\tssupgr.log"))); }

 private:
  std::string dir_;
};

TEST(UpgradeLibrary, ExportsAreFoundByTheirPlainNames) {
  Library lib;
  ASSERT_TRUE(lib) << GetLastError();
  for (const char* name : {"setup_SetLangId", "setup_SetFileSecurities", "setup_UpdateData"})
    EXPECT_NE(lib.get<FARPROC>(name), nullptr) << name;
  // Only the plain name may be exported; the stdcall-decorated form with "@16" must be absent.
  EXPECT_EQ(lib.get<FARPROC>("setup_UpdateData@16"), nullptr);
}

// A fresh installation: the installer calls setup_UpdateData with previous
// version 0 after copying, and setup_SetFileSecurities after the services.
TEST(UpgradeLibrary, FreshInstallationIsRecordedCallByCall) {
  ScratchDir target;
  Window owner;
  const DWORD version = pkgtest::packedVersion();
  ASSERT_NE(version, 0u);

  // A previous version of 0 marks a fresh installation. The library must return 1 and record
  // marker=created.
  EXPECT_EQ(updateData(1, owner.get(), target.dir(), 0, version), 1);
  // This directory carries a trailing backslash, and the record repeats it as given, unlike the
  // directory passed to setup_UpdateData.
  setFileSecurities(1, owner.get(), target.dir() + "\\");

  const std::vector<std::string> expected = {
      "setup_SetLangId\tenglish=1",
      "setup_UpdateData\t" + owner.field() + "\tdir=" + target.dir() + "\tprev=00000000\tnew=" +
          hex8(version) + "\tmarker=created\tresult=1",
      "setup_SetLangId\tenglish=1",
      "setup_SetFileSecurities\t" + owner.field() + "\tdir=" + target.dir() + "\\\tprotected=0",
  };
  EXPECT_EQ(target.record(), expected);
  // A fresh installation writes only marker.v2, with format 2 and the package version as
  // created-by.
  EXPECT_EQ(pkgtest::readAll(target.path("Data\\Main\\marker.v2")),
            "format=2\r\ncreated-by=" + versionText(version) + "\r\n");
  EXPECT_FALSE(pkgtest::exists(target.path("Data\\Main\\marker.v1")));
}

struct MarkerCase {
  const char* name;
  const char* v1;  // null: absent
  const char* v2;  // null: absent
  // Packed previous version passed to setup_UpdateData.
  DWORD prev;
  // Value passed to setup_SetLangId: 1 for an English run, 0 for a Russian run.
  int english;
  // Expected marker= value in the record.
  const char* outcome;
  // Expected return value of setup_UpdateData.
  int result;
  const char* v1After;  // null: absent
  const char* v2After;  // "%new" stands for the package's version
};

// A format 1 marker is rewritten as marker.v2 with its own lines kept after the conversion lines,
// and v1 is removed. An existing v2 is left as it is. An unknown format returns 0 and leaves v1
// untouched with no v2 created.
const MarkerCase kMarkerCases[] = {
    {"previous format converted", "format=1\r\nsubscribers=120\r\nregion=77\r\n", nullptr,
     0x00010005, 1, "converted", 1, nullptr,
     "format=2\r\nconverted-from=1.5\r\nconverted-to=%new\r\nsubscribers=120\r\nregion=77\r\n"},
    {"marker of this format kept", nullptr, "format=2\r\ncreated-by=1.9\r\n", 0x00010009, 1,
     "kept", 1, nullptr, "format=2\r\ncreated-by=1.9\r\n"},
    {"unknown format refused, Russian run", "format=7\r\nsubscribers=3\r\n", nullptr, 0x00010002, 0,
     "failed", 0, "format=7\r\nsubscribers=3\r\n", nullptr},
};

class MarkerConversion : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerConversion, UpgradeLeavesTheMarkerOfThisVersion) {
  const MarkerCase& c = GetParam();
  ScratchDir target;
  const std::string v1 = target.path("Data\\Main\\marker.v1"), v2 = target.path("Data\\Main\\marker.v2");
  if (c.v1) pkgtest::writeAll(v1, c.v1);
  if (c.v2) pkgtest::writeAll(v2, c.v2);
  const DWORD version = pkgtest::packedVersion();

  // No owner window: a refusal is only recorded, not shown.
  EXPECT_EQ(updateData(c.english, nullptr, target.dir(), c.prev, version), c.result);

  const std::vector<std::string> expected = {
      "setup_SetLangId\tenglish=" + std::to_string(c.english),
      "setup_UpdateData\towner=0x00000000\tdir=" + target.dir() + "\tprev=" + hex8(c.prev) +
          "\tnew=" + hex8(version) + "\tmarker=" + c.outcome + "\tresult=" + std::to_string(c.result),
  };
  EXPECT_EQ(target.record(), expected);
  // Presence is compared with whether content is expected, so a marker expected absent must not
  // exist.
  EXPECT_EQ(pkgtest::exists(v1), c.v1After != nullptr);
  if (c.v1After) {
    EXPECT_EQ(pkgtest::readAll(v1), c.v1After);
  }
  EXPECT_EQ(pkgtest::exists(v2), c.v2After != nullptr);
  if (c.v2After) {
    std::string want = c.v2After;
    // Only the first "%new" is replaced, four characters long, with the dotted version, for
    // example "1.9".
    if (const auto at = want.find("%new"); at != std::string::npos)
      want.replace(at, 4, versionText(version));
    EXPECT_EQ(pkgtest::readAll(v2), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerConversion, testing::ValuesIn(kMarkerCases),
                         [](const testing::TestParamInfo<MarkerCase>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Wine answers a read of a file's DACL from the Unix permissions, so what is
// visible here is that the library set it, or why it could not.
TEST(UpgradeLibrary, SecurityStepRecordsWhetherProtectedDataWasSecured) {
  ScratchDir target;
  // The first call finds Data\Protected and records protected=0. RemoveDirectoryA succeeds only on
  // an empty directory, so that call must have left nothing inside it.
  setFileSecurities(0, nullptr, target.dir() + "\\");
  ASSERT_TRUE(RemoveDirectoryA(target.path("Data\\Protected").c_str()));
  setFileSecurities(0, nullptr, target.dir() + "\\");

  // Both security calls produce the same line up to the protected value. The second call, made
  // with the directory gone, must record ERROR_FILE_NOT_FOUND.
  const std::string line = "setup_SetFileSecurities\towner=0x00000000\tdir=" + target.dir() + "\\\tprotected=";
  const std::vector<std::string> expected = {
      "setup_SetLangId\tenglish=0", line + "0",
      "setup_SetLangId\tenglish=0", line + std::to_string(ERROR_FILE_NOT_FOUND)};
  EXPECT_EQ(target.record(), expected);
}

}  // namespace
