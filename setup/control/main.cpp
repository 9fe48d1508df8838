#include <windows.h>

#include "base/context.h"
#include "control/finish.h"
#include "base/guard.h"
#include "control/startup.h"
#include "base/box.h"
#include "gui/msgbox.h"
#include "gui/wizard.h"

int setupMain() {
  guiInstallDialogs();
  volatile int status = -1;
  const bool clean = setupGuarded([&] {
    status = setupStartup();
    if (status != 0) return;
    // The wizard is the program's whole interactive life; what it returns is
    // kept only until the finish actions are through.
    status = 0;
    const int wizard = guiRunWizard();
    // What a procedure of the wizard stopped at its boundary escapes the
    // wizard here.
    setupRaiseEscaped();
    status = wizard;
    ctx.titleFont.reset();
    ctx.ownerWindow = nullptr;
    setupRunFinishActions();
    status = 0;
  });
  if (!clean) {
    // The box has no owner: the page that was active is gone with the wizard.
    ctx.ownerWindow = nullptr;
    guiErrorBox("EXCEPTION in WinMain()!");
  }
  setupExit(status);
  return status;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ctx.instance = instance;
  return setupMain();
}
