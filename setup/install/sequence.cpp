/*
 * Runs the install steps in a fixed order and stops at the first one that returns 0, clearing the
 * status line before each. The checks come first, so a failed check or a declined question stops
 * the run before services are stopped or files are copied.
 */
#include "install/sequence.h"

#include "control/context.h"
#include "control/pause.h"
#include "gui/msgbox.h"
#include "gui/progress.h"
#include "install/copy.h"
#include "install/registry.h"
#include "install/services.h"
#include "install/shortcuts.h"
#include "install/upgrade.h"
#include "script/check.h"

namespace {

void clearStatus() { guiSetStatus(""); }

// Runs one step after clearing the status text; false ends the sequence.
bool step(int (*fn)()) {
  clearStatus();
  return fn() != 0;
}

}  // namespace

int instRunInstallation() {
  clearStatus();
  // A version of 0 is taken to mean the archive has no orvnserv.ini.
  if (ctx.packageVersion == 0) {
    guiErrorBox("FATAL ERROR: No orvnserv.ini file in archive!\n");
    return 0;
  }
  // Versions are packed as major << 16 | minor, so this refuses packages below 1.3.
  if (ctx.packageVersion < 0x00010003u) {
    guiErrorBox("FATAL ERROR: orvnserv.ini file - wrong version!\n");
    return 0;
  }
  if (!step(instCheckPrevInstVersion) || !step(instCheckInstFiles) || !step(instCheckDiskSpace) ||
      !step(instStopServices) || !step(instCreatePaths) || !step(instCopyFiles) ||
      !step(instSetupRegKeysAndAccesses) || !step(instUpgradePrevInstVersion))
    return 0;
  if (!ctx.networkMode && !step(instCreateStartMenu)) return 0;
  if (ctx.installServices && !step(instInstallServices)) return 0;
  clearStatus();
  // These two steps cannot end the run, because their results are ignored, as is the start of the
  // drivers below.
  instSetFileSecurities();
  instSetupSecurityObjects();
  if (!step(instWriteInstRecord)) return 0;
  if (ctx.installServices) {
    clearStatus();
    instStartDrivers();
  }
  setupPause(300);
  clearStatus();
  return 1;
}
