// File-system utilities shared by the whole installer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/handles.h"
#include "base/text.h"

// Where the computer and share names of "\\computer\share\..." end: the
// backslash after each, or null where that backslash is missing. `path` must
// begin with two backslashes.
struct UncSplit {
  const char* computerEnd = nullptr;
  const char* shareEnd = nullptr;
};
UncSplit fsSplitUnc(const char* path);

// Appends a backslash to a non-empty path that lacks one; `size` bounds the buffer.
void fsAddBackslash(char* path, std::size_t size);
template <class Text>
void fsAddBackslash(Text& path) {
  if (!path.empty() && path.back() != '\\') path.append("\\");
}
// The full path of `name` in the directory of the running program, the one
// place besides the system's from which the installer takes what it starts
// or reads: never found through the current directory or PATH. False, with
// `path` empty, when the program's own path is not to be had or the result
// would not fit.
bool fsBesideProgram(const char* name, FixedText<520>& path);
// Calls fn(const WIN32_FIND_DATAA&) for each entry that `pattern` (a
// directory and a mask) finds, "." and ".." as the system reports them; fn
// returns false to stop. False when fn stopped the walk.
template <class F>
bool fsForEachEntry(const char* pattern, F&& fn) {
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(pattern, &fd));
  if (!find) return true;
  do {
    if (!fn(static_cast<const WIN32_FIND_DATAA&>(fd))) return false;
  } while (FindNextFileA(find.get(), &fd));
  return true;
}

// Creates every missing directory of a drive or UNC path, each with the
// given security attributes. 0 with the last error set on failure.
int fsCreatePath(const char* path, SECURITY_ATTRIBUTES* sa);
// Deletes a directory tree, read-only files included; the result of removing
// the directory itself. A directory that is a link (junction or symbolic
// link) is never entered: the link itself goes where the system allows it,
// its target stays untouched.
int fsDeleteTree(const char* dir);
// Opens a plain directory for listing without following a link, and keeps
// others from renaming or deleting it while the handle lives. Empty for a
// link or anything that is not a directory.
UniqueFile fsHoldDirectory(const char* path);
// Makes a file or directory normal (read-only and the like cleared), unless it
// is a link, whose attributes would be its target's.
void fsMakeNormal(const char* path);
// fsMakeNormal, then deletes the file (a link: the link itself). 0 with the
// last error set.
int fsDeleteFile(const char* path);
// Removes an empty directory, or a directory that is a link without
// following it. Where the system would follow the link (Wine, which reports
// a Unix symbolic link as one), the link stays: 0 with ERROR_ACCESS_DENIED.
int fsRemoveDir(const char* path);
// Has a file deleted at the next restart (Windows NT; 0 with the last error
// set elsewhere).
int fsDeleteAtRestart(const char* path);
// Bytes of the plain files of a tree; a link is counted as nothing and
// never entered (what lies behind it is not the tree's).
std::uint64_t fsTreeBytes(const char* dir);
// Has what is left of a tree (a file or a directory) deleted at the next
// restart, the entries before the directories holding them; a link is
// marked as itself, never entered. fn(path, ok) is told of each entry
// marked. False when nothing was left to mark or a mark failed.
bool fsDeleteTreeAtRestart(const char* path, void (*fn)(const char* path, bool ok));
// Whether two paths name the same existing file (the same volume and file
// number), whatever their spelling: short names, letter case.
bool fsSameFile(const char* a, const char* b);
// Size of a plain file below 4 GiB; -1 when missing, a directory or larger.
long long fsFileSize(const char* path);
// Moves a file or directory (write-through on NT); 0 with the last error set.
int fsMoveFile(const char* from, const char* to);
// Puts file `from` in the place of file `to`, which may exist; 0 with the last
// error set.
int fsReplaceFile(const char* from, const char* to);
// 1 as soon as `path` no longer exists (tested every 50 ms), 0 after `ms`.
int fsWaitGone(const char* path, int ms);

// Calls make(name) with `stem` + `ext`, then `stem` + "1" + `ext` and so on,
// until make succeeds or fails for another reason than the name being
// taken; `name` holds the last name tried. A name somebody left there, a
// link among them, is passed over: never opened, never removed (a system
// that follows a link when deleting it would delete what it points to).
template <class F>
bool fsWithNewName(std::string_view stem, std::string_view ext, FixedText<560>& name, F&& make) {
  for (int n = 0; n < 100; ++n) {
    name = stem;
    if (n > 0) {
      char number[8];
      std::snprintf(number, sizeof number, "%d", n);
      name.append(number);
    }
    name.append(ext);
    if (make(name.c_str())) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Joins base, a backslash when needed, and rel, then fsCreatePath.
int fsCreateSubPath(const char* base, const char* rel, SECURITY_ATTRIBUTES* sa);
// Deletes every plain file of `dir` matching `mask`; the owner is not used.
void fsDeleteByMask(HWND owner, const char* dir, const char* mask);
// 0 when both files have the same size and CRC-32, non-zero otherwise.
int fsCompareFiles(const char* a, const char* b);
// The CRC-32 register after reading the whole open file (no final inversion).
std::uint32_t fsFileCrc32(HANDLE file);
void fsRoundFileTime(FILETIME* time);
void fsFileTimeToLocal(const FILETIME* time, SYSTEMTIME* local);
void fsFormatFileTime(char* out, std::size_t size, const SYSTEMTIME& time);
// 1 when a file can be made in the directory (or its deepest existing
// level) of a drive or UNC path.
int fsIsWritable(const char* path);
int fsAdminShareToLocal(char* path);
// The other way: a drive path of `computer` (X:\dir) as this computer
// reaches it, through that computer's administrative share of the drive
// (\\NAME\X$\dir). A path of another form is left as it is.
template <class Text>
void fsLocalToAdminShare(Text& path, const char* computer) {
  if (path.size() < 2 || path.c_str()[1] != ':') return;
  Text local(path);
  path.format("%s\\%c$%s", computer, local.c_str()[0], local.c_str() + 2);
}
// Free space of a drive root ("C:\\") for the caller, in KiB; 0xFFFFFFFF when
// it does not fit 32 bits, 0 when the query fails.
std::uint32_t setupGetFreeKb(const char* root);
std::uint32_t setupBytesToKb(std::uint64_t bytes);
