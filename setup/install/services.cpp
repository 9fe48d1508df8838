/*
 * Keeps one service-manager handle in ctx for the whole run. On non-NT both calls do nothing; in
 * network mode the handle already opened for the remote target is reused; otherwise a local one is
 * opened once.
 */
#include "install/services.h"

#include <windows.h>

#include "control/context.h"
#include "control/text.h"
#include "gui/msgbox.h"

int setupOpenServiceManager() {
  if (!ctx.isNT) return 1;
  if (ctx.networkMode) {
    ctx.serviceManager = ctx.remoteServiceManager;
    return ctx.serviceManager ? 1 : 0;
  }
  if (ctx.serviceManager) return 1;
  ctx.serviceManager = OpenSCManagerA(nullptr, nullptr, MAXIMUM_ALLOWED);
  if (!ctx.serviceManager) {
    FixedText<128> msg;
    msg.format("Cannot open Service Manager (%lu)!", GetLastError());
    guiErrorBox(msg.c_str());
    return 0;
  }
  return 1;
}

void setupCloseServiceManager() {
  if (ctx.isNT && ctx.serviceManager) {
    CloseServiceHandle(ctx.serviceManager);
    // Cleared so that a later open opens anew and a second close does nothing.
    ctx.serviceManager = nullptr;
  }
}
