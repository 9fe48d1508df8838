/*
 * Creates the product's registry key under the run's root, gives it the shared security descriptor
 * on NT and stores the installation directory in it; two security steps that run later in the
 * sequence follow. The reg helpers report failure as 0 with the registry error code copied into
 * the last error, since registry calls return that code instead of setting it.
 */
#include "install/registry.h"

#include <cstring>
#include <string>

#include "control/context.h"
#include "control/handles.h"
#include "control/lang.h"
#include "control/pause.h"
#include "gui/msgbox.h"
#include "gui/progress.h"
#include "install/fs.h"
#include "install/security.h"
#include "install/upgrade_lib.h"

namespace {
constexpr const char* kProductKey = "Software\\TessalyWorks";
}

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
  // The first pass creates the empty prefix, which opens the root itself; Software\A then creates
  // Software and Software\A. Runs of backslashes are skipped, so a leading, doubled or trailing
  // one adds no empty key name.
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
  // Without NT, or without a built descriptor, there is nothing to apply, and that counts as
  // success.
  if (!ctx.isNT || !SDEveryones) return 1;
  UniqueRegKey key;
  LONG rc = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, key.put());
  if (rc == ERROR_SUCCESS) rc = RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, SDEveryones);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  return 1;
}

int regSetString(HKEY root, const char* path, const char* name, const char* text) {
  UniqueRegKey key;
  LONG rc = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, key.put());
  // The length counts the terminating NUL, as REG_SZ data needs it.
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  return 1;
}

int instSetupRegKeysAndAccesses() {
  guiSetStatus(tr("Creating registry keys ...", "Создание ключей реестра ..."));
  setupPause(300);
  if (!regCreateKeyPath(ctx.registryRoot, kProductKey)) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot create key!");
    return 0;
  }
  // A failed DACL change is reported with its error code but does not stop the install.
  if (ctx.isNT && !regSetKeyDacl(ctx.registryRoot, kProductKey)) {
    FixedText<128> msg;
    msg.format("instSetupRegKeysAndAccesses(): cannot set key security (%lu)!", GetLastError());
    guiErrorBox(msg.c_str());
  }
  FixedText<520> dir(ctx.installDir);
  // In network mode the directory goes through fsAdminShareToLocal before it is stored; a path
  // that call rejects ends the step.
  if (ctx.networkMode && !fsAdminShareToLocal(dir.data())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): wrong server path format!");
    return 0;
  }
  if (!regSetString(ctx.registryRoot, kProductKey, ctx.regValueName.c_str(), dir.c_str())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot set server path value!");
    return 0;
  }
  return 1;
}

int instSetFileSecurities() {
  // Always 1: without an upgrade library, or when it does not load, the step is skipped silently,
  // and the library call's outcome does not change the result.
  if (ctx.upgradeLibPath.empty()) return 1;
  guiSetStatus(tr("Setting up security objects (1) ...", "Настройка объектов безопасности (1) ..."));
  UpgradeLibrary lib(ctx.upgradeLibPath.c_str());
  if (!lib) return 1;
  lib.setLangId();
  lib.setFileSecurities(ctx.ownerWindow, ctx.installDir.c_str());
  return 1;
}

int instSetupSecurityObjects() {
  // Only shows the status and pauses on NT; it changes nothing and always returns 1.
  if (ctx.isNT) {
    guiSetStatus(tr("Setting up security objects (2) ...", "Настройка объектов безопасности (2) ..."));
    setupPause(300);
  }
  return 1;
}
