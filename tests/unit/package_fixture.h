// Small packages made by the tests with the archive module: an outer archive
// of section archives, each holding plain files.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "archive/pkf.h"
#include "win_test_util.h"

struct FixtureFile {
  std::string name;
  std::string content;
};
struct FixtureSection {
  std::string name;
  std::vector<FixtureFile> files;
};

// Writes one section's files under `work`, where a test may still touch them
// (their times go into the package); their paths in order.
inline std::vector<std::string> stageSectionFiles(const std::string& work, const FixtureSection& section) {
  CreateDirectoryA(work.c_str(), nullptr);
  const std::string files = work + "\\files-" + section.name;
  CreateDirectoryA(files.c_str(), nullptr);
  std::vector<std::string> paths;
  for (const auto& f : section.files) {
    paths.push_back(files + "\\" + f.name);
    writeFile(paths.back(), f.content);
  }
  return paths;
}

// Packs staged files: one archive per section (named `names[i]`, holding
// `files[i]`), then the outer archive `archive` of them all.
inline bool packStagedSections(const std::string& work, const std::string& archive,
                               const std::vector<std::string>& names,
                               const std::vector<std::vector<std::string>>& files) {
  char msg[256];
  std::vector<std::string> sectionArchives;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string sectionArchive = work + "\\" + names[i];
    if (!pkfCreate(sectionArchive.c_str(), doubleNul(files[i]).c_str(), msg, sizeof msg)) return false;
    sectionArchives.push_back(sectionArchive);
  }
  return pkfCreate(archive.c_str(), doubleNul(sectionArchives).c_str(), msg, sizeof msg) == 1;
}

// Writes the outer archive to `archive`, staging its pieces under `work`.
inline bool makePackage(const std::string& work, const std::string& archive,
                        const std::vector<FixtureSection>& sections) {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> files;
  for (const auto& sec : sections) {
    names.push_back(sec.name);
    files.push_back(stageSectionFiles(work, sec));
  }
  return packStagedSections(work, archive, names, files);
}

// Bytes no compression shrinks: a package of them spans many blocks. Two
// seeds give different bytes that pack to the same size.
inline std::string incompressible(std::size_t size, std::uint32_t seed = 12345) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

// A progress bar whose every position is recorded.
class RecordingProgressBar {
 public:
  RecordingProgressBar() {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
    parent_ = CreateWindowA("STATIC", "page", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    bar_ = CreateWindowA("msctls_progress32", "", WS_CHILD, 0, 0, 200, 20, parent_, nullptr, nullptr, nullptr);
    self() = this;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProgressBar::proc)));
  }
  ~RecordingProgressBar() {
    DestroyWindow(parent_);
    self() = nullptr;
  }
  HWND window() const { return bar_; }
  std::vector<int> positions;

 private:
  static RecordingProgressBar*& self() {
    static RecordingProgressBar* p = nullptr;
    return p;
  }
  static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == PBM_SETPOS && self()) self()->positions.push_back(static_cast<int>(wp));
    return CallWindowProcA(self()->original_, w, m, wp, lp);
  }
  HWND parent_{};
  HWND bar_{};
  WNDPROC original_{};
};
