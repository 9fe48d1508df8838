#include <windows.h>

#include "base/context.h"
#include "base/lang.h"
#include "base/log.h"
#include "control/startup.h"
#include "base/box.h"
#include "base/fs.h"
#include "engine/install/services.h"

void setupExit(int status) {
  if (!ctx.tempDir.empty()) {
    fsDeleteTree(ctx.tempDir.c_str());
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
  logEventF("exit", "status %d", status);
  logClose();
}
