/*
 * Both steps always return 1. The library's file security is applied only when a library path is
 * set and the library loads, and the second step shows its status line only on NT.
 */
#include "engine/install/security.h"

#include "base/context.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/progress.h"
#include "engine/install/upgrade_lib.h"

int instSetFileSecurities() {
  if (ctx.upgradeLibPath.empty()) return 1;
  guiSetStatus(tr("Setting up security objects (1) ...", "Настройка объектов безопасности (1) ..."));
  UpgradeLibrary lib(ctx.upgradeLibPath.c_str());
  if (!lib) return 1;
  lib.setLangId();
  lib.setFileSecurities(ctx.ownerWindow, ctx.installDir.c_str());
  return 1;
}

int instSetupSecurityObjects() {
  if (ctx.isNT) {
    guiSetStatus(tr("Setting up security objects (2) ...", "Настройка объектов безопасности (2) ..."));
    setupPace(300);
  }
  return 1;
}
