#include <windows.h>

#include "control/context.h"
#include "control/guard.h"
#include "control/startup.h"
#include "gui/msgbox.h"

int setupMain() {
  volatile int status = -1;
  const bool clean = setupGuarded([&] {
    status = setupStartup();
    if (status != 0) return;
    // The wizard is the program's whole interactive life; until it exists a
    // successful start-up goes straight on to the finish and the clean-up.
    status = 0;
    ctx.ownerWindow = nullptr;
    if (ctx.titleFont) {
      DeleteObject(ctx.titleFont);
      ctx.titleFont = nullptr;
    }
    status = 0;
  });
  if (!clean) guiErrorBox("EXCEPTION in WinMain()!");
  setupExit(status);
  return status;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ctx.instance = instance;
  return setupMain();
}
