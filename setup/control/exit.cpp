#include <windows.h>

#include "base/context.h"
#include "base/errors.h"
#include "base/lang.h"
#include "base/log.h"
#include "control/startup.h"
#include "base/box.h"
#include "base/fs.h"
#include "engine/install/services.h"

int setupExitStatus(int status, bool silent, bool restartNeeded) {
  return silent && status == 0 && restartNeeded ? kRestartNeeded : status;
}

int setupExit(int status) {
  if (!ctx.tempDir.empty()) {
    fsDeleteTree(ctx.tempDir.c_str());
    // What is still there is in use, as the running uninstaller's own file
    // that a removal moved here: it goes at the next restart. That is setup's
    // own scratch, nothing of the product: no restart is needed for it, and a
    // fleet tool must not be told to restart every server after a removal.
    if (GetFileAttributesA(ctx.tempDir.c_str()) != INVALID_FILE_ATTRIBUTES)
      fsDeleteTreeAtRestart(ctx.tempDir.c_str(), logRestartMark);
    ctx.tempDir.clear();
  }
  // An installation that faulted midway never reached its own undo.
  instUndoServices();
  setupCloseServiceManager();
  // Only now may another run take the temporary directory.
  ctx.runningEvent.reset();
  ctx.com.leave();
  if (status != 0) {
    FixedText<128> msg;
    msg.format(tr("Setup error %d\n", "Ошибка программы установки %u"), status);
    guiShowBox(nullptr, msg.c_str(), "SETUP", MB_ICONERROR);
  }
  status = setupExitStatus(status, ctx.silent, ctx.restartNeeded);
  logEventF("exit", "status %d", status);
  logClose();
  return status;
}
