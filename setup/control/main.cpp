#include <windows.h>

#include "base/box.h"
#include "base/context.h"
#include "base/errors.h"
#include "base/guard.h"
#include "base/sysdll.h"
#include "control/finish.h"
#include "control/startup.h"
#include "control/unattended.h"
#include "gui/msgbox.h"
#include "gui/wizard.h"

int setupMain() {
  guiInstallDialogs();
  volatile int status = -1;
  const bool clean = setupGuarded([&] {
    const int started = setupStartup();
    status = started == kSetupHelpShown ? 0 : started;  // "-?" ends the run, and is no failure
    if (started != 0) return;
    if (ctx.silent) {
      // An unattended run's result is its exit status; a fault in it
      // leaves a status of its own, never 0.
      status = kExcUnattended;
      status = setupRunUnattended();
    } else {
      // The wizard is the program's whole interactive life; what it returns
      // is kept only until the finish actions are through.
      status = 0;
      const int wizard = guiRunWizard();
      // What a procedure of the wizard stopped at its boundary escapes the
      // wizard here.
      setupRaiseEscaped();
      status = wizard;
      ctx.titleFont.reset();
      ctx.ownerWindow = nullptr;
    }
    setupRunFinishActions();
    if (!ctx.silent) status = 0;
  });
  if (!clean) {
    // The box has no owner: the page that was active is gone with the wizard.
    ctx.ownerWindow = nullptr;
    guiErrorBox("EXCEPTION in WinMain()!");
  }
  return setupExit(status);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before any library is loaded: nothing lying beside the program or in the
  // current directory may be loaded into an elevated run.
  sysRestrictDllSearch();
  ctx.instance = instance;
  return setupMain();
}
