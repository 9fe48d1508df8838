/*
 * Path and file helpers over the ANSI Win32 file calls. fsCreatePath and fsDeleteTree walk a path
 * one backslash or one directory level at a time, building each step in fixed-size text, while the
 * others query, move or wait on a single path. Failures return 0 or -1, with the last error left
 * by the failing call unless it is set here.
 */
#include "install/fs.h"

#include <windows.h>

#include <cstring>

#include "control/handles.h"
#include "control/text.h"
#include "install/security.h"

void fsAddBackslash(char* path, std::size_t size) {
  const std::size_t n = std::strlen(path);
  // Nothing is appended to an empty path, or when the backslash and its NUL do not fit: with size
  // 8 a 6-character path gets one and a 7-character path does not.
  if (n == 0 || path[n - 1] == '\\' || n + 2 > size) return;
  path[n] = '\\';
  path[n + 1] = '\0';
}

int fsCreatePath(const char* path) {
  FixedText<520> p(path ? path : "");
  fsAddBackslash(p);
  const char* s = p.c_str();
  const std::size_t len = p.size();

  // The part that cannot be created: "X:\" or "\\computer\share\".
  std::size_t root;
  if (s[0] != '\0' && s[1] == ':' && s[2] == '\\') {
    root = 3;
  } else if (s[0] == '\\' && s[1] == '\\') {
    const char* computerEnd = std::strchr(s + 2, '\\');
    if (!computerEnd) {
      root = len;
    } else {
      const char* shareEnd = std::strchr(computerEnd + 1, '\\');
      root = shareEnd ? static_cast<std::size_t>(shareEnd - s) + 1
                      : static_cast<std::size_t>(computerEnd - s) + 1;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  for (std::size_t i = root; i < len; ++i) {
    if (s[i] != '\\') continue;
    FixedText<520> dir(std::string_view(s, i));
    // An existing directory counts as created, so the call goes through a path that partly exists.
    if (!CreateDirectoryA(dir.c_str(), saEveryones) && GetLastError() != ERROR_ALREADY_EXISTS)
      return 0;
  }
  return 1;
}

int fsDeleteTree(const char* dir) {
  FixedText<780> path(dir ? dir : "");
  if (path.empty()) return 0;
  if (path.back() == '\\') path = path.view().substr(0, path.size() - 1);

  FixedText<780> pattern;
  pattern.format("%s\\*.*", path.c_str());
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(pattern.c_str(), &fd));
  if (find) {
    do {
      FixedText<780> child;
      child.format("%s\\%s", path.c_str(), fd.cFileName);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // "." and ".." and any other dot-name are left alone.
        if (fd.cFileName[0] != '.') fsDeleteTree(child.c_str());
      } else {
        // Clearing the attributes drops read-only so DeleteFileA can work; a failed delete only
        // shows when RemoveDirectoryA fails.
        SetFileAttributesA(child.c_str(), 0);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(find.get(), &fd));
  }
  // The search handle is closed before the directory itself is removed.
  find.reset();
  return RemoveDirectoryA(path.c_str()) ? 1 : 0;
}

long long fsFileSize(const char* path) {
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(path, &fd));
  if (!find || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.nFileSizeHigh != 0) return -1;
  return fd.nFileSizeLow;
}

int fsMoveFile(const char* from, const char* to) {
  // The high bit of GetVersion marks the non-NT family; on NT, MoveFileExA is looked up at run
  // time, and its absence fails with ERROR_NOT_SUPPORTED.
  if (GetVersion() & 0x80000000u) return MoveFileA(from, to) ? 1 : 0;
  using MoveFileExFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto moveEx = kernel ? reinterpret_cast<MoveFileExFn>(GetProcAddress(kernel, "MoveFileExA")) : nullptr;
  if (!moveEx) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return moveEx(from, to, MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int fsWaitGone(const char* path, int ms) {
  int remaining = ms;
  // Time is counted in steps, not measured: with ms 120 the path is tested three times with two 50
  // ms sleeps between, then 0; with ms 0 it is tested once.
  while (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    remaining -= 50;
    if (remaining < 0) return 0;
    Sleep(50);
  }
  return 1;
}
