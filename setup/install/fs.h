// File-system utilities shared by the whole installer.
#pragma once

#include <cstddef>

// Appends a backslash to a non-empty path that lacks one; `size` bounds the buffer.
void fsAddBackslash(char* path, std::size_t size);
template <class Text>
void fsAddBackslash(Text& path) {
  if (!path.empty() && path.back() != '\\') path.append("\\");
}
// Creates every missing directory of a drive or UNC path (new ones get
// saEveryones). 0 with the last error set on failure.
int fsCreatePath(const char* path);
// Deletes a directory tree, read-only files included; the result of removing
// the directory itself.
int fsDeleteTree(const char* dir);
// Size of a plain file below 4 GiB; -1 when missing, a directory or larger.
long long fsFileSize(const char* path);
// Moves a file or directory (write-through on NT); 0 with the last error set.
int fsMoveFile(const char* from, const char* to);
// 1 as soon as `path` no longer exists (tested every 50 ms), 0 after `ms`.
int fsWaitGone(const char* path, int ms);
