/*
 * Answers the package commands' file questions with the Windows ANSI file functions, taking paths
 * as given. The plain-file listing sorts bare names before joining the directory on, and the UTF-8
 * option reader goes back to the wide command line.
 */
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "pkf_host.h"

namespace {

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

std::optional<std::string> utf8Of(const wchar_t* wide) {
  // With length -1 the count includes the terminating NUL, which pop_back removes after the second
  // conversion.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr) != n) return std::nullopt;
  text.pop_back();
  return text;
}

}  // namespace

std::string pkfHostJoin(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

std::string pkfHostAbsolute(const char* path) {
  char full[MAX_PATH * 2];
  // A buffer too small makes the call return the size it needs, which is not below sizeof full,
  // and a failure returns zero; either way the path is returned as given.
  const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full) : std::string(path);
}

bool pkfHostExists(const std::string& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool pkfHostIsDirectory(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool pkfHostIsPlainFile(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> pkfHostPlainFiles(const std::string& dir) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(pkfHostJoin(dir, "*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    // Directories, the "." and ".." entries among them, are skipped.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.emplace_back(fd.cFileName);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  std::sort(files.begin(), files.end());
  for (std::string& name : files) name = pkfHostJoin(dir, name);
  return files;
}

bool pkfHostMakeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr); }

void pkfHostRemoveDirectory(const std::string& path) { RemoveDirectoryA(path.c_str()); }

// The wide command line keeps letters that the ANSI one, in this process's
// code page, may not.
std::optional<std::string> pkfHostUtf8Option(const char* option, const std::string& /*given*/) {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::optional<std::string> result;
  // The value is the argument right after the option, so an option given last has none, and a
  // later repetition overrides an earlier one.
  for (int i = 0; wide && i + 1 < argc; ++i)
    if (utf8Of(wide[i]) == option) result = utf8Of(wide[i + 1]);
  LocalFree(wide);
  return result;
}
