#include <windows.h>

#include "control/context.h"
#include "control/lang.h"
#include "control/startup.h"
#include "gui/msgbox.h"
#include "install/fs.h"
#include "install/services.h"

void setupExit(int status) {
  if (!ctx.tempDir.empty()) {
    fsDeleteTree(ctx.tempDir.c_str());
    ctx.tempDir.clear();
  }
  if (ctx.installServices) instRestorePrevServices();
  setupCloseServiceManager();
  if (status != 0) {
    FixedText<128> msg;
    msg.format(tr("Setup error %d\n", "Ошибка программы установки %u"), status);
    guiShowBox(nullptr, msg.c_str(), "SETUP", MB_ICONERROR);
  }
}
