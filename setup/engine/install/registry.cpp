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

int instSetupRegKeysAndAccesses() {
  guiSetStatus(tr("Creating registry keys ...", "Создание ключей реестра ..."));
  setupPace(300);
  if (!regCreateKeyPath(ctx.registryRoot, kProductKey)) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot create key!");
    return 0;
  }
  if (ctx.isNT && !regSetKeyDacl(ctx.registryRoot, kProductKey)) {
    guiErrorBoxF("instSetupRegKeysAndAccesses(): cannot set key security (%lu)!", GetLastError());
  }
  FixedText<520> dir(ctx.installDir);
  if (ctx.networkMode && !fsAdminShareToLocal(dir.data())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): wrong server path format!");
    return 0;
  }
  if (!regSetString(ctx.registryRoot, kProductKey, ctx.regValueName.c_str(), dir.c_str())) {
    guiErrorBox("instSetupRegKeysAndAccesses(): cannot set server path value!");
    return 0;
  }
  logEventF("registry", "set HKLM\\%s\\%s = %s", kProductKey, ctx.regValueName.c_str(), dir.c_str());
  return 1;
}
