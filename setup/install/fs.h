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
