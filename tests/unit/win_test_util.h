// Scratch directories and files for tests that touch the real file system.
#pragma once

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/pkf.h"

#include "base/fs.h"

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

// This computer's name, as a network installation names it.
inline std::string thisComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

inline void writeFile(const std::string& path, const std::string& content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (h != INVALID_HANDLE_VALUE) {
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
  }
}

// The record an installation leaves in `dir` (which exists): its server INI
// with "InstTime" and "Cprt" after `serverIni` (an "[Info]" section's other
// lines), and "Version" in its data INI after `dataIni`.
inline void writeInstallRecord(const std::string& dir, const std::string& serverIni = "",
                               const std::string& dataIni = "") {
  writeFile(dir + "\\orvnserv.ini", "[Info]\nInstTime=01.12.2026 10:00:00\nCprt=0\n" + serverIni);
  CreateDirectoryA((dir + "\\Data").c_str(), nullptr);
  CreateDirectoryA((dir + "\\Data\\Main").c_str(), nullptr);
  writeFile(dir + "\\Data\\Main\\zazizad.ini", "[Main]\nVersion=00010003\n" + dataIni);
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a directory holds: each file's bytes and each directory ("<dir>"),
// by relative path.
inline std::map<std::string, std::string> tree(const std::string& dir, const std::string& prefix = "") {
  std::map<std::string, std::string> found;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found[prefix + name] = "<dir>";
      found.merge(tree(dir + "\\" + name, prefix + name + "\\"));
    } else {
      found[prefix + name] = readAll(dir + "\\" + name);
    }
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return found;
}

inline bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// NUL-terminated strings ended by an empty one.
inline std::string doubleNul(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& s : items) list.append(s.c_str(), s.size() + 1);
  list.push_back('\0');
  return list;
}

// The same list owned as the archive module hands it out.
inline PkfNameList nameList(const std::vector<std::string>& items) {
  const std::string list = doubleNul(items);
  auto out = std::make_unique<char[]>(list.size());
  std::copy(list.begin(), list.end(), out.get());
  return out;
}

// Deletes a registry key with every key below it.
inline void deleteKeyTree(HKEY parent, const std::string& path) {
  HKEY key;
  if (RegOpenKeyA(parent, path.c_str(), &key) != ERROR_SUCCESS) return;
  std::vector<std::string> children;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) children.emplace_back(name);
  for (const std::string& child : children) deleteKeyTree(key, child);
  RegCloseKey(key);
  RegDeleteKeyA(parent, path.c_str());
}
