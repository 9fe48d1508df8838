/*
 * Writes the installation directory as a string value under the product key, after saving the
 * value it replaces. With that saved state, instUndoRegistry can restore the old value or, when
 * there was none, delete it. recordPrevious must run before regSetString. The saved state lives in
 * one function-local static, so the undo always belongs to the latest set.
 */
#include "engine/install/registry.h"

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/product.h"
#include "base/progress.h"
#include "base/registry.h"

namespace {

// The value as it was before this run set it, for the undo.
struct PreviousValue {
  // Set once the previous state was taken; the undo does nothing without it.
  bool recorded = false;
  // False when the key or value could not be read, or the value is not REG_SZ; the undo then
  // deletes the value instead of restoring one.
  bool present = false;
  FixedText<520> text;
};

PreviousValue& previous() {
  static PreviousValue p;
  return p;
}

void recordPrevious() {
  PreviousValue& p = previous();
  p = PreviousValue{};
  p.recorded = true;
  HKEY key = nullptr;
  if (RegOpenKeyExA(ctx.registryRoot, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  // The size given to the read leaves the last byte of text unused.
  DWORD type = 0, size = static_cast<DWORD>(p.text.capacity - 1);
  p.present = RegQueryValueExA(key, ctx.regValueName.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(p.text.data()), &size) == ERROR_SUCCESS &&
              type == REG_SZ;
  p.text.seal();
  RegCloseKey(key);
}

}  // namespace

void instUndoRegistry() {
  PreviousValue& p = previous();
  if (!p.recorded) return;
  // Cleared first, so a second undo does nothing.
  p.recorded = false;
  if (p.present) {
    if (regSetString(ctx.registryRoot, kProductKey, ctx.regValueName.c_str(), p.text.c_str()))
      logEventF("rollback", "registry value %s put back to %s", ctx.regValueName.c_str(), p.text.c_str());
    else
      logEventF("rollback", "registry value %s cannot be put back (%lu)", ctx.regValueName.c_str(), GetLastError());
    return;
  }
  HKEY key = nullptr;
  // Without the key there is no value to delete, and nothing is logged.
  if (RegOpenKeyExA(ctx.registryRoot, kProductKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  const LONG rc = RegDeleteValueA(key, ctx.regValueName.c_str());
  RegCloseKey(key);
  if (rc == ERROR_SUCCESS) logEventF("rollback", "registry value %s removed", ctx.regValueName.c_str());
}

int instSetupRegKeysAndAccesses() {
  guiSetStatus(tr("Creating registry keys ...", "Создание ключей реестра ..."));
  setupPace(300);
  if (!regCreateKeyPath(ctx.registryRoot, kProductKey)) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot create key!");
    return 0;
  }
  // Only on NT. A failure here is shown but does not end the step.
  if (ctx.isNT && !regSetKeyDacl(ctx.registryRoot, kProductKey)) {
    guiErrorBoxF("instSetupRegKeysAndAccesses(): cannot set key security (%lu)!", GetLastError());
  }
  FixedText<520> dir(ctx.installDir);
  // In network mode the path is turned into its form on the server. A path that cannot be
  // converted ends the step before anything is recorded or set.
  if (ctx.networkMode && !fsAdminShareToLocal(dir.data())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): wrong server path format!");
    return 0;
  }
  recordPrevious();
  if (!regSetString(ctx.registryRoot, kProductKey, ctx.regValueName.c_str(), dir.c_str())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot set server path value!");
    return 0;
  }
  logEventF("registry", "set HKLM\\%s\\%s = %s", kProductKey, ctx.regValueName.c_str(), dir.c_str());
  return 1;
}
