/*
 * Answers the package commands' file questions with POSIX calls, finding each path component
 * without regard to ASCII letter case when the exact spelling is missing. Existence and kind
 * checks go through that lookup, and so does the listing of a directory's plain files, which sorts
 * bare names before joining the directory on; making and removing directories take the path as
 * given.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "pkf_host.h"

namespace {

bool sameIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    // Only ASCII capitals are folded ('A' + 32 is 'a'); every other byte must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  // Equal only if both strings end at the same index, so a prefix does not match.
  return i == a.size() && !b[i];
}

using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

Dir openDir(const std::string& path) { return Dir(::opendir(path.empty() ? "." : path.c_str()), ::closedir); }

// `path` spelled as the file system has it: Windows, and Wine on Linux, find
// a name without regard to letter case, and so does the package tool here,
// so that one package packs alike on both.
std::string resolved(const std::string& path) {
  struct stat st {};
  // A path that exists as spelled is returned untouched, without reading any directory.
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string done = path.starts_with('/') ? "/" : "";
  // Walks one component at a time: for "Data/File.TXT" kept on disk as "data/file.txt", "Data" is
  // matched in "." to give "data", then "File.TXT" is matched in "data" to give "data/file.txt".
  for (std::size_t at = done.size(); at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, slash - at);
    std::string next = done.empty() || done.back() == '/' ? done + name : done + "/" + name;
    // Takes the first case-insensitive match in readdir order; a component with no match keeps its
    // given spelling.
    if (!name.empty() && ::stat(next.c_str(), &st) != 0) {
      Dir d = openDir(done);
      while (const dirent* e = d ? ::readdir(d.get()) : nullptr)
        if (sameIgnoringAsciiCase(name, e->d_name)) {
          next = done.empty() || done.back() == '/' ? done + e->d_name : done + "/" + e->d_name;
          break;
        }
    }
    done = next;
    at = slash + 1;
  }
  return done;
}

bool statOf(const std::string& path, struct stat& st) { return ::stat(resolved(path).c_str(), &st) == 0; }

}  // namespace

std::string pkfHostJoin(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string pkfHostAbsolute(const char* path) { return resolved(path); }

bool pkfHostExists(const std::string& path) {
  struct stat st {};
  return statOf(path, st);
}

bool pkfHostIsDirectory(const std::string& path) {
  struct stat st {};
  return statOf(path, st) && S_ISDIR(st.st_mode);
}

bool pkfHostIsPlainFile(const std::string& path) {
  struct stat st {};
  return statOf(path, st) && !S_ISDIR(st.st_mode);
}

std::vector<std::string> pkfHostPlainFiles(const std::string& dir) {
  std::vector<std::string> names;
  const std::string at = resolved(dir);
  Dir d = openDir(at);
  if (!d) return names;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    struct stat st {};
    // stat follows symbolic links, so a link to a file is listed and a link to a directory is not.
    if (name != "." && name != ".." && ::stat(pkfHostJoin(at, name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = pkfHostJoin(at, name);
  return names;
}

bool pkfHostMakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

void pkfHostRemoveDirectory(const std::string& path) { ::rmdir(path.c_str()); }

// Linux hands the arguments over as typed, in UTF-8.
std::optional<std::string> pkfHostUtf8Option(const char* /*option*/, const std::string& given) { return given; }
