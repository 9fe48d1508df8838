/*
 * Decides, mostly from text and partly from file-system queries, whether a path the elevated run
 * uses is well formed, stays below a base, crosses a link, or has a trusted owner. rootLength
 * marks where the part below "X:\" or "\\computer\share\" begins: pathHasLink walks down from
 * there, and the owner walk in pathCheckInstallDir climbs no higher. pathCheckInstallDir applies
 * the form, root, link and owner checks in that order and returns the first failure. Letter case
 * is compared in the system locale.
 */
#include "base/pathrules.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/handles.h"
#include "base/security.h"
#include "base/text.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A name Windows stores as written: not "." or "..", not ending in a dot or
// blank (those Windows drops), no character a name cannot hold.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/|?*", c)) return false;
  return true;
}

// Every component of `rest` (separated by single backslashes, one trailing
// backslash allowed) is a plain name.
bool plainComponents(std::string_view rest) {
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    if (!isPlainName(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // A backslash with nothing after it was a doubled or second trailing separator, so it counts
    // as an empty component.
    if (slash != std::string_view::npos && rest.empty()) return false;  // "a\\\\"
  }
  return true;
}

bool isDriveForm(std::string_view path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

bool isUncForm(std::string_view path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

// Where the part below the root begins: after "X:\" or "\\computer\share\";
// npos when the path has no such root.
std::size_t rootLength(std::string_view path) {
  if (isDriveForm(path)) return 3;
  if (!isUncForm(path)) return std::string_view::npos;
  const std::size_t computerEnd = path.find('\\', 2);
  if (computerEnd == std::string_view::npos) return std::string_view::npos;
  const std::size_t shareEnd = path.find('\\', computerEnd + 1);
  // Example: for "\\srv\share\dir" the backslashes sit at 5 and 11, giving 12, the index of "dir";
  // "\\srv\share" has no backslash after the share and gives npos.
  return shareEnd == std::string_view::npos ? std::string_view::npos : shareEnd + 1;
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                      b.data(), static_cast<int>(b.size())) == CSTR_EQUAL);
}

bool isLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The SID of the user this process runs as, in `storage`; null when it
// cannot be read.
PSID currentUser(std::vector<std::uint8_t>& storage) {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  storage.resize(size);
  if (!GetTokenInformation(token.get(), TokenUser, storage.data(), size, &size)) return nullptr;
  // The returned SID points into storage, so it lives only as long as the caller's vector.
  return reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
}

}  // namespace

bool pathIsCanonical(std::string_view path, bool allowUnc) {
  if (path.find('/') != std::string_view::npos) return false;
  if (isDriveForm(path)) return plainComponents(path.substr(3));
  if (!allowUnc || !isUncForm(path)) return false;
  const std::string_view rest = path.substr(2);
  const std::size_t computerEnd = rest.find('\\');
  if (computerEnd == std::string_view::npos) return false;
  // "\\?\" and "\\.\" reach devices and skip every rule of names.
  const std::string_view computer = rest.substr(0, computerEnd);
  if (computer == "?" || computer == "." || !isPlainName(computer)) return false;
  const std::string_view below = rest.substr(computerEnd + 1);
  // The share must be present and must not begin with a further backslash, so "\\srv\" and
  // "\\srv\\x" fail.
  return !below.empty() && below.front() != '\\' && plainComponents(below);
}

bool pathIsRoot(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() == 2 || (path.size() == 3 && path[2] == '\\');
  if (!isUncForm(path)) return false;
  const std::size_t length = rootLength(path);
  return length == std::string_view::npos || length >= path.size();
}

bool pathIsContained(const char* rel) {
  if (!rel) return false;
  if (isSeparator(rel[0]) || std::strchr(rel, ':')) return false;
  for (const char* p = rel; *p;) {
    const char* end = p;
    while (*end && !isSeparator(*end)) ++end;
    const std::string_view part(p, static_cast<std::size_t>(end - p));
    // Windows drops trailing dots and blanks from names, so any component of
    // only dots and blanks with two dots or more may climb to the parent.
    if (part.find_first_not_of(". ") == std::string_view::npos && std::count(part.begin(), part.end(), '.') >= 2)
      return false;
    // Consecutive separators give empty components, which pass here; stepping past the separator,
    // or stopping on the terminator, ends the loop.
    p = *end ? end + 1 : end;
  }
  return true;
}

bool pathIsPlainBelow(const char* base, const char* rel) {
  if (!base || !*base || !rel || !*rel || !pathIsContained(rel)) return false;
  FixedText<1044> path(base);
  if (path.back() != '\\') path.append("\\");
  for (const char* p = rel;;) {
    const char* end = p;
    while (*end && !isSeparator(*end)) ++end;
    const std::string_view part(p, static_cast<std::size_t>(end - p));
    // Unlike pathIsContained, any component of only dots or blanks, even a single "." or an empty
    // one, is refused outright.
    if (part.find_first_not_of(". ") == std::string_view::npos) return false;
    if (!*end) return true;
    path.append(part);
    if (isLink(path.c_str())) return false;
    path.append("\\");
    p = end + 1;
  }
}

std::string_view pathBelow(std::string_view dir, std::string_view path) {
  while (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
  // Example: dir "C:\App\" and path "C:\app\bin" give "bin"; "C:\Apps" fails on the character
  // after the prefix, and "C:\App\" alone has nothing below.
  if (dir.empty() || path.size() <= dir.size() + 1 || path[dir.size()] != '\\' ||
      !sameText(path.substr(0, dir.size()), dir))
    return {};
  const std::string_view rest = path.substr(dir.size() + 1);
  const FixedText<1044> restText(rest);
  // The sizes must match, so the rest is accepted only when the text handed to pathIsContained
  // holds all of it.
  if (restText.size() != rest.size() || !pathIsContained(restText.c_str())) return {};
  return rest;
}

bool pathIsAtOrBelow(std::string_view dir, std::string_view path) {
  while (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // Trailing backslashes are dropped on both sides, so "C:\App\" is at or below "C:\App"; an empty
  // dir matches nothing.
  return (!dir.empty() && sameText(dir, path)) || !pathBelow(dir, path).empty();
}

bool pathHasLink(const char* path) {
  const std::string_view whole(path);
  const std::size_t start = rootLength(whole);
  if (start == std::string_view::npos) return false;
  for (std::size_t at = start; at < whole.size();) {
    std::size_t end = whole.find('\\', at);
    if (end == std::string_view::npos) end = whole.size();
    // Each level is the prefix up to the next backslash: "C:\a\b" queries "C:\a" and then
    // "C:\a\b"; the root itself is never queried.
    const FixedText<1044> level(whole.substr(0, end));
    const DWORD attributes = GetFileAttributesA(level.c_str());
    // Nothing exists below a level that does not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    at = end + 1;
  }
  return false;
}

bool pathIsTrustedOwner(PSID owner, PSID user) {
  if (!owner || !IsValidSid(owner)) return false;
  SecSid admins, system, installer;
  const bool built =
      secBuildSid(admins, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}) &&
      secBuildSid(system, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}) &&
      // NT SERVICE\TrustedInstaller, which owns what Windows itself installs.
      secBuildSid(installer, SECURITY_NT_AUTHORITY,
                  {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u});
  if (!built) return false;
  return EqualSid(owner, admins.get()) || EqualSid(owner, system.get()) || EqualSid(owner, installer.get()) ||
         (user && IsValidSid(user) && EqualSid(owner, user));
}

bool pathHasTrustedOwner(const char* path) {
  // The high bit of GetVersion is set on the Windows 95 family, which keeps no file owners, so
  // every path passes there.
  if (GetVersion() & 0x80000000u) return true;
  DWORD needed = 0;
  GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  const DWORD error = GetLastError();
  // With no size reported the query failed; only a file system that does not support security
  // counts as trusted.
  if (needed == 0) return error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED;
  std::vector<std::uint8_t> descriptor(needed);
  if (!GetFileSecurityA(path, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted)) return false;
  if (!owner) return true;  // the volume keeps no owner
  std::vector<std::uint8_t> userStorage;
  return pathIsTrustedOwner(owner, currentUser(userStorage));
}

PathVerdict pathCheckInstallDir(const char* dir, bool allowUnc) {
  const std::string_view path(dir);
  if (!pathIsCanonical(path, allowUnc)) return PathVerdict::kNotCanonical;
  if (pathIsRoot(path)) return PathVerdict::kRoot;
  if (pathHasLink(dir)) return PathVerdict::kLink;
  // The directory itself or, while it does not exist, the parent it would be
  // made in: whoever owns that may swap what we put there.
  const std::size_t root = rootLength(path);
  FixedText<1044> level(path);
  while (level.size() > root) {
    if (level.back() == '\\') {
      level = level.view().substr(0, level.size() - 1);
      continue;
    }
    // The first level that exists decides: for "C:\a\new\dir" with only "C:\a" present, the owner
    // of "C:\a" is checked.
    if (GetFileAttributesA(level.c_str()) != INVALID_FILE_ATTRIBUTES)
      return pathHasTrustedOwner(level.c_str()) ? PathVerdict::kUsable : PathVerdict::kForeignOwner;
    const std::size_t slash = level.view().rfind('\\');
    // The walk stops at the root: when only the root would remain, no owner is checked and the
    // directory counts as usable, as for "C:\new" when it is missing.
    if (slash == std::string_view::npos || slash < root) break;
    level = level.view().substr(0, slash);
  }
  return PathVerdict::kUsable;
}
