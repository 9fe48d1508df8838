/*
 * The steps around an earlier installation in the target directory. instCheckPrevInstVersion reads
 * its version into ctx.prevVersion. instUpgradePrevInstVersion later compares that value with the
 * package version to decide whether the package's upgrade library converts the data.
 * instCreatePaths and instWriteInstRecord create the data directories and record the finished
 * install.
 */
#include "install/upgrade.h"

#include <windows.h>

#include <cstdio>

#include "control/context.h"
#include "control/lang.h"
#include "gui/msgbox.h"
#include "install/fs.h"
#include "install/upgrade_lib.h"

int instCheckPrevInstVersion() {
  ctx.prevInstallDir = ctx.installDir;
  fsAddBackslash(ctx.prevInstallDir);
  ctx.prevServerIni.format("%sorvnserv.ini", ctx.prevInstallDir.c_str());
  ctx.prevInstallFound = false;
  ctx.prevVersion = 0;

  char version[128] = {};
  GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, ctx.prevServerIni.c_str());
  unsigned major = 0, minor = 0;
  // A missing file, an empty value or one not of the form major.minor means no previous
  // installation, and the run goes on.
  if (std::sscanf(version, "%u.%u", &major, &minor) != 2) return 1;
  ctx.prevInstallFound = true;
  // Packed as major << 16 | minor: version 1.2 becomes 0x00010002, which compares directly with
  // the package version.
  ctx.prevVersion = (major << 16) + minor;

  // Only an older installation raises the question; an equal or newer one goes on silently, and
  // answering No ends the whole sequence.
  if (ctx.prevVersion < ctx.packageVersion) {
    FixedText<1024> question;
    question.format(
        tr("You are going to upgrade fron software version %u.%u to version %u.%u.\n"
           "After you complete the installation the downgrade can be problematic.\n"
           "We strongly recommend you to abort the installation and make backup copies\n"
           "of your work files and configuration for possible downgrade purposes.\n"
           "Do you really wish to proceed?",
           "Вы собираетесь совершить переход от версии ПО  %u.%u к версии %u.%u.\n"
           "После установки возврат к старой версии будет затруднен.\n"
           "Рекомендуем сделать Backup-копию файлов комплекса.\n"
           "Подтверждаете установку?"),
        ctx.prevVersion >> 16, ctx.prevVersion & 0xFFFF, ctx.packageVersion >> 16, ctx.packageVersion & 0xFFFF);
    if (guiMessageBox(question.c_str(), guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  }
  return 1;
}

int instCreatePaths() {
  const char* dir = ctx.installDir.c_str();
  // The chain stops at the first directory that cannot be created.
  const bool ok = fsCreatePath(dir) && fsCreateSubPath(dir, "Data\\Main") &&
                  fsCreateSubPath(dir, "Data\\Servers") && fsCreateSubPath(dir, "Data\\Protected") &&
                  fsCreateSubPath(dir, "Data\\Wksta");
  if (!ok) {
    guiErrorBox("instCreatePaths(): cannot create 1.3 paths!\n");
    return 0;
  }
  return 1;
}

int instUpgradePrevInstVersion() {
  // Nothing is done unless the installed data is older. With no previous installation prevVersion
  // is 0, so an existing library still runs, with 0 as the old version.
  if (ctx.prevVersion >= ctx.packageVersion) return 1;
  if (ctx.upgradeLibPath.empty() || GetFileAttributesA(ctx.upgradeLibPath.c_str()) == INVALID_FILE_ATTRIBUTES)
    return 1;
  UpgradeLibrary lib(ctx.upgradeLibPath.c_str());
  // A library that cannot be loaded, or that lacks the update entry, is reported, yet the step
  // returns 1 and the install goes on.
  if (!lib) {
    FixedText<700> msg;
    msg.format("instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n", ctx.upgradeLibPath.c_str(),
               static_cast<int>(GetLastError()));
    guiErrorBox(msg.c_str());
    return 1;
  }
  lib.setLangId();
  if (!lib.hasUpdateData()) {
    lib.release();
    FixedText<700> msg;
    msg.format("instUpgradePrevInstVersion(): Wrong library %s !\n", ctx.upgradeLibPath.c_str());
    guiErrorBox(msg.c_str());
    return 1;
  }
  FixedText<520> dir(ctx.installDir);
  if (dir.empty()) return 1;
  // The library gets the directory without its trailing backslash.
  if (dir.back() == '\\') dir = dir.view().substr(0, dir.size() - 1);
  const auto result = lib.updateData(ctx.ownerWindow, dir.c_str(), ctx.prevVersion, ctx.packageVersion);
  // No result, or a result of 0, fails the step.
  return result.value_or(0) != 0 ? 1 : 0;
}

int instWriteInstRecord() {
  FixedText<520> base(ctx.installDir);
  fsAddBackslash(base);
  FixedText<520> serverIni;
  serverIni.format("%sorvnserv.ini", base.c_str());
  if (ctx.packageVersion != 0) {
    FixedText<520> zazizad;
    zazizad.format("%sData\\Main\\zazizad.ini", base.c_str());
    char version[16];
    // Written as eight upper-case hex digits: version 1.3 becomes 00010003.
    std::snprintf(version, sizeof version, "%08X", ctx.packageVersion);
    WritePrivateProfileStringA("Main", "Version", version, zazizad.c_str());
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char time[32];
  fsFormatFileTime(time, sizeof time, now);
  WritePrivateProfileStringA("Info", "InstTime", time, serverIni.c_str());
  char cprt[16];
  std::snprintf(cprt, sizeof cprt, "%u", ctx.cprtIndex);
  WritePrivateProfileStringA("Info", "Cprt", cprt, serverIni.c_str());
  // Only for packages newer than 1.2 are the *.ch and *.prp files removed from the install
  // directory.
  if (ctx.packageVersion > 0x00010002u) {
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.ch");
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.prp");
  }
  // Failures of the profile writes are not detected; the step always returns 1.
  return 1;
}
