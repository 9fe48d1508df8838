// Scratch directories and files for tests that touch the real file system.
#pragma once

#include <windows.h>

#include <string>

#include "install/fs.h"

// A fresh directory under the prefix's C:\unit-tests, deleted afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    CreateDirectoryA("C:\\unit-tests", nullptr);
    path_ = "C:\\unit-tests\\" + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter()++);
    fsDeleteTree(path_.c_str());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempDir() { fsDeleteTree(path_.c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (h != INVALID_HANDLE_VALUE) {
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
  }
}

inline bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
