#include "engine/install/record.h"
#include "engine/install/upgrade.h"

#include <windows.h>

#include <cstdio>

#include "script/rules/version.h"
#include "base/product.h"
#include "base/context.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/fs.h"
#include "engine/install/upgrade_lib.h"

int instCheckPrevInstVersion() {
  ctx.prevInstallDir = ctx.installDir;
  fsAddBackslash(ctx.prevInstallDir);
  ctx.prevServerIni.format("%s%s", ctx.prevInstallDir.c_str(), kServerIniName);
  ctx.prevInstallFound = false;
  ctx.prevVersion = 0;

  char version[128] = {};
  GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, ctx.prevServerIni.c_str());
  const auto found = setupScanVersion(version);
  if (!found) return 1;
  ctx.prevInstallFound = true;
  ctx.prevVersion = *found;
  // The installed server INI arrives with the new programs, before their
  // data is converted: after a conversion that failed it names the new
  // version over data of the old one. The data's own record tells.
  if (const auto data = instReadDataVersion(ctx.prevInstallDir.c_str()); data && *data < ctx.prevVersion)
    ctx.prevVersion = *data;

  if (ctx.prevVersion < ctx.packageVersion) {
    if (guiAskF(BoxQuestion::upgrade, guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION,
                       tr("You are going to upgrade fron software version %u.%u to version %u.%u.\n"
                          "After you complete the installation the downgrade can be problematic.\n"
                          "We strongly recommend you to abort the installation and make backup copies\n"
                          "of your work files and configuration for possible downgrade purposes.\n"
                          "Do you really wish to proceed?",
                          "Вы собираетесь совершить переход от версии ПО  %u.%u к версии %u.%u.\n"
                          "После установки возврат к старой версии будет затруднен.\n"
                          "Рекомендуем сделать Backup-копию файлов комплекса.\n"
                          "Подтверждаете установку?"),
                       ctx.prevVersion >> 16, ctx.prevVersion & 0xFFFF, ctx.packageVersion >> 16,
                       ctx.packageVersion & 0xFFFF) != IDYES)
      return 0;
  }
  return 1;
}

int instUpgradePrevInstVersion() {
  if (ctx.prevVersion >= ctx.packageVersion) return 1;
  // A package without the library has nothing to convert with. One that has
  // it must convert: new programs must not go on over unconverted data.
  if (ctx.upgradeLibPath.empty()) return 1;
  UpgradeLibrary lib(ctx.upgradeLibPath.c_str());
  if (!lib) {
    guiErrorBoxF("instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n", ctx.upgradeLibPath.c_str(),
                 static_cast<int>(GetLastError()));
    return 0;
  }
  lib.setLangId();
  if (!lib.hasUpdateData()) {
    lib.release();
    guiErrorBoxF("instUpgradePrevInstVersion(): Wrong library %s !\n", ctx.upgradeLibPath.c_str());
    return 0;
  }
  FixedText<520> dir(ctx.installDir);
  if (dir.empty()) return 1;
  if (dir.back() == '\\') dir = dir.view().substr(0, dir.size() - 1);
  const auto result = lib.updateData(ctx.ownerWindow, dir.c_str(), ctx.prevVersion, ctx.packageVersion);
  return result.value_or(0) != 0 ? 1 : 0;
}
