/*
 * Registry writes for the installer: it creates a key path one level at a time, gives a key the
 * product key's access list, and stores string and DWORD values. Each function returns 1 on
 * success, or 0 with the Windows error code set as the last error, since the registry calls return
 * their error instead of setting it.
 */
#include "base/registry.h"

#include <cstring>
#include <new>
#include <string>

#include "base/context.h"
#include "base/handles.h"
#include "base/security.h"

int regCreateKeyPath(HKEY root, const char* path) {
  std::string copy;
  try {
    copy.assign(path);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The root itself, then each prefix ending before a backslash, then the whole.
  std::size_t pos = 0;
  // Example: "A\\B" creates the root's own key "", then "A", then "A\\B". Runs of backslashes are
  // skipped, so a trailing one adds no empty level. Each level gets the everybody-read descriptor
  // once it has been built.
  for (;;) {
    const std::string prefix = copy.substr(0, pos);
    UniqueRegKey key;
    const LONG rc = RegCreateKeyExA(root, prefix.c_str(), 0, const_cast<char*>(""), 0, MAXIMUM_ALLOWED,
                                    saReadExecEveryones, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(rc));
      return 0;
    }
    while (pos < copy.size() && copy[pos] == '\\') ++pos;
    if (pos >= copy.size()) return 1;
    const std::size_t next = copy.find('\\', pos);
    pos = next == std::string::npos ? copy.size() : next;
  }
}

int regSetKeyDacl(HKEY root, const char* path) {
  // The key tells the next elevated run where the installation is, and so
  // what it trusts and deletes: everybody may read it, only administrators
  // change it.
  PSECURITY_DESCRIPTOR sd = secDescriptorOf(secProductKeyAttributes());
  // Without NT security or without a descriptor there is nothing to apply, and that counts as
  // success.
  if (!ctx.isNT || !sd) return 1;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (LOBYTE(LOWORD(GetVersion())) >= 5) what |= PROTECTED_DACL_SECURITY_INFORMATION;
  UniqueRegKey key;
  LONG rc = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, key.put());
  if (rc == ERROR_SUCCESS) rc = RegSetKeySecurity(key.get(), what, sd);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  return 1;
}

namespace {

int setValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
  UniqueRegKey key;
  LONG rc = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, key.put());
  if (rc == ERROR_SUCCESS) rc = RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  return 1;
}

}  // namespace

int regSetString(HKEY root, const char* path, const char* name, const char* text) {
  // The size counts the terminator: "abc" is stored as 4 bytes.
  return setValue(root, path, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

int regSetDword(HKEY root, const char* path, const char* name, DWORD value) {
  return setValue(root, path, name, REG_DWORD, &value, sizeof value);
}
