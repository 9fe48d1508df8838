/*
 * File-system helpers built on the ANSI Win32 calls: building paths (trailing backslash, UNC
 * split, directory chains), deleting files and trees without ever following a link, marking
 * entries for deletion at restart, moving and comparing files, probing whether a directory can be
 * written, and reading free space. Deletion keeps a plain directory open, with no delete sharing,
 * while its entries go, and hands links to fsRemoveDir, which removes a link only after checking
 * it was opened as itself. Windows 9x is told apart by the high bit of GetVersion and gets the
 * older calls. The CRC helpers read `ctx.crcTable`, which must be filled before they run.
 */
#include "base/fs.h"
#include "base/find.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "base/context.h"
#include "base/security.h"

bool fsBesideProgram(const char* name, FixedText<520>& path) {
  path.clear();
  char exe[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  // GetModuleFileNameA returns the full buffer size when it had to cut the path, so n >= sizeof
  // exe rejects a truncated name as well as a failure.
  if (n == 0 || n >= sizeof exe) return false;
  const char* slash = std::strrchr(exe, '\\');
  if (!slash) return false;
  // The directory part keeps its backslash: for "C:\Setup\setup.exe" the slash is at 8, so dir is
  // 9 and the result is "C:\Setup\" followed by name.
  const auto dir = static_cast<std::size_t>(slash - exe) + 1;
  if (dir + std::strlen(name) >= path.capacity) return false;
  path.assign(std::string_view(exe, dir));
  path.append(name);
  return true;
}

void fsAddBackslash(char* path, std::size_t size) {
  const std::size_t n = std::strlen(path);
  // Two more chars are needed, the backslash and the terminator: with size 4, "C:" (n 2) becomes
  // "C:\", while "C:\x" (n 4) is left as it is.
  if (n == 0 || path[n - 1] == '\\' || n + 2 > size) return;
  path[n] = '\\';
  path[n + 1] = '\0';
}

UncSplit fsSplitUnc(const char* path) {
  UncSplit split;
  // The search starts after the two leading backslashes: in "\\srv\share\dir" computerEnd is at
  // index 5 and shareEnd at index 11.
  split.computerEnd = std::strchr(path + 2, '\\');
  if (split.computerEnd) split.shareEnd = std::strchr(split.computerEnd + 1, '\\');
  return split;
}

int fsCreatePath(const char* path, SECURITY_ATTRIBUTES* sa) {
  FixedText<520> p(path ? path : "");
  // With the backslash added, every directory of the path ends in one, so the loop below sees each
  // level, the last included.
  fsAddBackslash(p);
  const char* s = p.c_str();
  const std::size_t len = p.size();

  // The part that cannot be created: "X:\" or "\\computer\share\".
  std::size_t root;
  if (s[0] != '\0' && s[1] == ':' && s[2] == '\\') {
    root = 3;
  } else if (s[0] == '\\' && s[1] == '\\') {
    const UncSplit unc = fsSplitUnc(s);
    // "\\" with no computer: root is the whole length, nothing is created and the call reports 1.
    // "\\srv\" without a share: only the computer part is skipped.
    if (!unc.computerEnd)
      root = len;
    else
      root = static_cast<std::size_t>((unc.shareEnd ? unc.shareEnd : unc.computerEnd) - s) + 1;
  } else {
    // Relative and empty paths end here, because neither a drive root nor a UNC root can be found.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  // Each prefix ending at a backslash is created from the outermost in: "C:\a\b" becomes "C:\a\b\"
  // (len 7, root 3), giving "C:\a" at i 4 and "C:\a\b" at i 6. Levels that exist pass, and the
  // first other failure stops the walk with its error.
  for (std::size_t i = root; i < len; ++i) {
    if (s[i] != '\\') continue;
    FixedText<520> dir(std::string_view(s, i));
    if (!CreateDirectoryA(dir.c_str(), sa) && GetLastError() != ERROR_ALREADY_EXISTS)
      return 0;
  }
  return 1;
}

namespace {

bool fsIsLink(DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, reparse point included, so without this test a
  // missing path would count as a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

void fsMakeNormal(const char* path) {
  if (!fsIsLink(GetFileAttributesA(path))) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
}

int fsDeleteFile(const char* path) {
  fsMakeNormal(path);
  return DeleteFileA(path) ? 1 : 0;
}

int fsRemoveDir(const char* path) {
  if (!fsIsLink(GetFileAttributesA(path))) return RemoveDirectoryA(path) ? 1 : 0;
  // Windows removes the link itself. A system that opens the link's target
  // even when asked for the link would remove the target instead: there the
  // link stays.
  UniqueFile link(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  const bool isTheLink = link && GetFileInformationByHandle(link.get(), &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // The handle is closed before the removal, so no handle of this call is still open on the link
  // when it goes.
  link.reset();
  if (!isTheLink) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return RemoveDirectoryA(path) ? 1 : 0;
}

UniqueFile fsHoldDirectory(const char* path) {
  // FILE_SHARE_DELETE is left out of the sharing, which is what blocks renaming and deleting by
  // others while the handle lives.
  UniqueFile dir(CreateFileA(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (dir && GetFileInformationByHandle(dir.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return dir;
  return UniqueFile();
}

int fsDeleteTree(const char* dir) {
  FixedText<780> path(dir ? dir : "");
  if (path.empty()) return 0;
  // One trailing backslash is dropped, so the link test and the pattern below both see the
  // directory itself.
  if (path.back() == '\\') path = path.view().substr(0, path.size() - 1);
  // A link is never entered: whoever made it chose what lies behind it.
  if (fsIsLink(GetFileAttributesA(path.c_str()))) return fsRemoveDir(path.c_str());
  {
    // Held while its entries go: nobody can rename it or put a link in its
    // place meanwhile, so every name below leads where the listing saw it.
    // Windows 95 has no handles to directories, and no links to fear.
    const bool nt = !(GetVersion() & 0x80000000u);
    const UniqueFile held = nt ? fsHoldDirectory(path.c_str()) : UniqueFile();
    if (nt && !held) {
      // Not a plain directory when opened without following a link.
      if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return fsRemoveDir(path.c_str());
      return 0;
    }
    FixedText<780> pattern;
    pattern.format("%s\\*.*", path.c_str());
    // Failures of entries are not counted: the result comes from removing the directory at the
    // end, which fails while anything stays in it.
    fsForEachEntry(pattern.c_str(), [&](const WIN32_FIND_DATAA& fd) {
      FixedText<780> child;
      child.format("%s\\%s", path.c_str(), fd.cFileName);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // "." and ".." and any other dot-name are left alone.
        if (fd.cFileName[0] != '.') fsDeleteTree(child.c_str());
      } else {
        fsDeleteFile(child.c_str());
      }
      return true;
    });
  }
  // The held handle was closed when the block above ended. It shares no delete access, so removing
  // the directory while it was still open would fail.
  return fsRemoveDir(path.c_str());
}

long long fsFileSize(const char* path) {
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(path, &fd));
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory will not open, so fsSameFile is false for
  // directories.
  if (!find || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.nFileSizeHigh != 0) return -1;
  return fd.nFileSizeLow;
}

namespace {

// MoveFileExA, looked up by name; 0 with ERROR_NOT_SUPPORTED where it is missing.
int moveFileEx(const char* from, const char* to, DWORD flags) {
  using MoveFileExFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Because the call is looked up at run time, the program still loads where kernel32 has no
  // MoveFileExA.
  auto moveEx = kernel ? reinterpret_cast<MoveFileExFn>(GetProcAddress(kernel, "MoveFileExA")) : nullptr;
  if (!moveEx) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return moveEx(from, to, flags) ? 1 : 0;
}

}  // namespace

bool fsSameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const char* paths[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    // Access 0 only reads the file's information. FILE_FLAG_OPEN_REPARSE_POINT makes a link
    // compare as itself, never as its target.
    UniqueFile file(CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !GetFileInformationByHandle(file.get(), &info[i])) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::uint64_t fsTreeBytes(const char* dir) {
  FixedText<780> pattern;
  // A separator is added only when dir lacks one: "C:\a" gives "C:\a\*.*".
  pattern.format("%s%s*.*", dir, dir[0] && dir[std::strlen(dir) - 1] == '\\' ? "" : "\\");
  std::uint64_t bytes = 0;
  fsForEachEntry(pattern.c_str(), [&](const WIN32_FIND_DATAA& fd) {
    // Links are skipped before the directory test, so a linked file and a linked directory both
    // count as zero.
    if (fsIsLink(fd.dwFileAttributes)) return true;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      bytes += fsEntrySize(fd);
    } else if (fd.cFileName[0] != '.') {
      // Dropping the three chars of "*.*" keeps the directory and its backslash: "C:\a\*.*" plus
      // "sub" gives "C:\a\sub".
      FixedText<780> child(pattern.view().substr(0, pattern.size() - 3));
      child.append(fd.cFileName);
      bytes += fsTreeBytes(child.c_str());
    }
    return true;
  });
  return bytes;
}

bool fsDeleteTreeAtRestart(const char* path, void (*fn)(const char* path, bool ok)) {
  FixedText<780> base(path);
  if (!base.empty() && base.back() == '\\') base = base.view().substr(0, base.size() - 1);
  const DWORD attributes = GetFileAttributesA(base.c_str());
  if (base.empty() || attributes == INVALID_FILE_ATTRIBUTES) return false;
  bool ok = true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !fsIsLink(attributes)) {
    FixedText<780> pattern;
    pattern.format("%s\\*.*", base.c_str());
    fsForEachEntry(pattern.c_str(), [&](const WIN32_FIND_DATAA& fd) {
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.cFileName[0] == '.') return true;
      FixedText<780> child;
      child.format("%s\\%s", base.c_str(), fd.cFileName);
      // The call comes before `&& ok`, so every entry is still marked after an earlier failure.
      ok = fsDeleteTreeAtRestart(child.c_str(), fn) && ok;
      return true;
    });
  }
  // Windows keeps the order of the marks: the directory goes once it is empty.
  const bool marked = moveFileEx(base.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  // fn hears of each mark, failed ones too; a missing or empty path returns earlier without
  // calling it.
  fn(base.c_str(), marked);
  return ok && marked;
}

int fsDeleteAtRestart(const char* path) { return moveFileEx(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

int fsMoveFile(const char* from, const char* to) {
  if (GetVersion() & 0x80000000u) return MoveFileA(from, to) ? 1 : 0;
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes the move fail.
  return moveFileEx(from, to, MOVEFILE_WRITE_THROUGH);
}

int fsReplaceFile(const char* from, const char* to) {
  // Windows 95 cannot move over a file: there the old one goes first.
  if (GetVersion() & 0x80000000u) {
    // The delete's result is ignored: if the old file stays, MoveFileA fails and reports it.
    DeleteFileA(to);
    return MoveFileA(from, to) ? 1 : 0;
  }
  return moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int fsWaitGone(const char* path, int ms) {
  int remaining = ms;
  // For ms 120 the path is tested at 0, 50 and 100 ms and 0 comes back at the next test. A path
  // that is already gone gives 1 at once.
  while (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    remaining -= 50;
    if (remaining < 0) return 0;
    Sleep(50);
  }
  return 1;
}

int fsCreateSubPath(const char* base, const char* rel, SECURITY_ATTRIBUTES* sa) {
  FixedText<520> path(base);
  fsAddBackslash(path);
  path.append(rel);
  return fsCreatePath(path.c_str(), sa);
}

void fsDeleteByMask(HWND, const char* dir, const char* mask) {
  if (!dir || !*dir) return;
  FixedText<520> base(dir);
  fsAddBackslash(base);
  FixedText<520> pattern(base);
  pattern.append(mask);
  // The matches are listed first and then deleted, each once: the
  // enumeration does not run over a directory that changes under it, and a
  // matching directory or a file that cannot be deleted holds nothing up.
  std::vector<FixedText<MAX_PATH>> names;
  fsForEachEntry(pattern.c_str(), [&](const WIN32_FIND_DATAA& fd) {
    // The listing also matches generated 8.3 names, so each name is tested against the mask again.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fsNameMatches(mask, fd.cFileName))
      names.emplace_back(fd.cFileName);
    return true;
  });
  for (const auto& name : names) {
    FixedText<520> file(base);
    file.append(name);
    DeleteFileA(file.c_str());
  }
}

std::uint32_t fsFileCrc32(HANDLE file) {
  // The read starts from the file's beginning, whatever its position was. A failed or short read
  // ends the loop, and the register as it then stands is returned.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::uint32_t crc = 0xFFFFFFFFu;
  unsigned char block[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, block, sizeof block, &n, nullptr)) break;
    for (DWORD i = 0; i < n; ++i) crc = ctx.crcTable[(crc ^ block[i]) & 0xFF] ^ (crc >> 8);
    if (n < sizeof block) break;
  }
  return crc;
}

int fsCompareFiles(const char* a, const char* b) {
  UniqueFile fa(CreateFileA(a, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  UniqueFile fb(CreateFileA(b, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  // A file that cannot be opened counts as different. Otherwise the sign follows the sizes, then
  // the CRC values.
  if (!fa || !fb) return 1;
  const DWORD sa = GetFileSize(fa.get(), nullptr);
  const DWORD sb = GetFileSize(fb.get(), nullptr);
  if (sa != sb) return sa < sb ? -1 : 1;
  const std::uint32_t ca = fsFileCrc32(fa.get());
  const std::uint32_t cb = fsFileCrc32(fb.get());
  if (ca == cb) return 0;
  return ca < cb ? -1 : 1;
}

void fsRoundFileTime(FILETIME* time) {
  WORD date = 0, dosTime = 0;
  FILETIME rounded;
  // DOS times keep only even seconds and the years 1980 to 2107. A time the round trip cannot
  // carry stays as it was.
  if (FileTimeToDosDateTime(time, &date, &dosTime) && DosDateTimeToFileTime(date, dosTime, &rounded))
    *time = rounded;
}

void fsFileTimeToLocal(const FILETIME* time, SYSTEMTIME* local) {
  FILETIME lt;
  FileTimeToLocalFileTime(time, &lt);
  FileTimeToSystemTime(&lt, local);
}

void fsFormatFileTime(char* out, std::size_t size, const SYSTEMTIME& t) {
  std::snprintf(out, size, "%02u.%02u.%04u %02u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour,
                t.wMinute, t.wSecond);
}

int fsIsWritable(const char* path) {
  if (!path || !*path) return 0;
  FixedText<520> root;
  if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    root.format("%c:\\", path[0]);
  } else if (path[0] == '\\' && path[1] == '\\') {
    const UncSplit unc = fsSplitUnc(path);
    if (!unc.shareEnd) return 0;
    root.assign(std::string_view(path, static_cast<std::size_t>(unc.shareEnd - path) + 1));
  } else {
    return 0;
  }
  // The probe goes into the chosen directory, or the deepest level of it
  // that exists already: what the installation will really write into.
  FixedText<520> where(path);
  fsAddBackslash(where);
  // The walk climbs to the deepest level that exists: for "D:\Apps\New\Sub" where only "D:\Apps"
  // exists, it tries "D:\Apps\New\Sub\", then "D:\Apps\New\", then stops at "D:\Apps\". Below the
  // root it settles on the root.
  while (where.size() > root.size()) {
    const DWORD attributes = GetFileAttributesA(where.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
    const std::size_t slash = where.view().substr(0, where.size() - 1).rfind('\\');
    if (slash == std::string_view::npos || slash + 1 < root.size()) {
      where = root;
      break;
    }
    where = where.view().substr(0, slash + 1);
  }
  where.append("__tsstp");
  FixedText<560> probe;
  // CREATE_NEW fails on a taken name, so fsWithNewName goes on to "__tsstp1.temp" and so on.
  // FILE_FLAG_DELETE_ON_CLOSE removes the probe when the temporary handle closes.
  return fsWithNewName(where.view(), ".temp", probe, [](const char* name) {
           return static_cast<bool>(UniqueFile(CreateFileA(
               name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
               CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
         })
             ? 1
             : 0;
}

int fsAdminShareToLocal(char* path) {
  // A path that is not UNC counts as local and is left as it is. A UNC path must have the form
  // "\\computer\X$\...", or the result is 0.
  if (!(path[0] == '\\' && path[1] == '\\')) return 1;
  const char* computerEnd = fsSplitUnc(path).computerEnd;
  if (!computerEnd || !std::isalpha(static_cast<unsigned char>(computerEnd[1])) || computerEnd[2] != '$' ||
      computerEnd[3] != '\\')
    return 0;
  const char drive = computerEnd[1];
  // For "\\srv\c$\dir" computerEnd is at 5 and restAt is 8, giving "c:\dir". The path only
  // shrinks, and the memmove carries the terminator.
  const std::size_t restAt = static_cast<std::size_t>(computerEnd - path) + 3;  // the backslash
  const std::size_t restLen = std::strlen(path + restAt);
  path[0] = drive;
  path[1] = ':';
  std::memmove(path + 2, path + restAt, restLen + 1);
  return 1;
}

std::uint32_t setupBytesToKb(std::uint64_t bytes) {
  const std::uint64_t kb = bytes / 1024;
  // Bytes are cut down to whole KiB (1023 bytes give 0). From 4 TiB up the value stays at
  // 0xFFFFFFFF.
  return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::uint32_t setupGetFreeKb(const char* root) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
  // `available` is what the caller may use, which can be less than the disk's free space.
  return setupBytesToKb(available.QuadPart);
}
