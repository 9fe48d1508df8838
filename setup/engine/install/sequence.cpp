#include "engine/install/sequence.h"

#include "base/context.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/box.h"
#include "base/progress.h"
#include "engine/install/copy.h"
#include "engine/install/file_plan.h"
#include "base/registry.h"
#include "engine/install/registry.h"
#include "engine/install/security.h"
#include "engine/install/services.h"
#include "engine/install/shortcuts.h"
#include "engine/install/record.h"
#include "engine/install/uninstall_entry.h"
#include "engine/install/upgrade.h"
#include "script/check.h"
#include "script/rules/version.h"

namespace {

void clearStatus() { guiSetStatus(""); }

// Each step of an installation, in order, with when it runs and what its
// failure means. A step that is only a courtesy (the security set by the
// package's library, the drivers started) does not end the sequence.
const InstallStep kSteps[] = {
    {instCheckPrevInstVersion, InstallStep::kAlways, true, true},
    {instCheckInstFiles, InstallStep::kAlways, true, true},
    {instCheckDiskSpace, InstallStep::kAlways, true, true},
    {instStopServices, InstallStep::kAlways, true, true},
    {instCreatePaths, InstallStep::kAlways, true, true},
    {instPinDataVersion, InstallStep::kAlways, false, false},
    {instCopyFiles, InstallStep::kAlways, true, true},
    {instSetupRegKeysAndAccesses, InstallStep::kAlways, true, true},
    {instUpgradePrevInstVersion, InstallStep::kAlways, true, true},
    {instCreateStartMenu, InstallStep::kLocalOnly, true, true},
    {instInstallServices, InstallStep::kWithServices, true, true},
    {instSetFileSecurities, InstallStep::kAlways, true, false},
    // Follows the library's security at once, under the same status line.
    {instSetupSecurityObjects, InstallStep::kAlways, false, false},
    // Last among the steps that can fail: a failed installation leaves no
    // new entry in Windows' list of installed programs, and the entry never
    // names an uninstaller that is not there.
    {instWriteUninstaller, InstallStep::kAlways, true, true},
    {instWriteUninstallEntry, InstallStep::kAlways, true, true},
    {instWriteInstRecord, InstallStep::kAlways, true, true},
    {instStartDrivers, InstallStep::kWithServices, true, false},
};

bool applies(InstallStep::When when) {
  switch (when) {
    case InstallStep::kAlways:
      return true;
    case InstallStep::kLocalOnly:
      return !ctx.networkMode;
    case InstallStep::kWithServices:
      return ctx.installServices;
  }
  return false;
}

}  // namespace

std::span<const InstallStep> instInstallSteps() { return kSteps; }

int instRunSteps(std::span<const InstallStep> steps) {
  for (const InstallStep& step : steps) {
    if (!applies(step.when)) continue;
    if (step.clearsStatus) clearStatus();
    if (!step.run() && step.endsOnFailure) return 0;
  }
  return 1;
}

int instRunInstallation() {
  clearStatus();
  if (ctx.packageVersion == 0) {
    guiErrorBox("FATAL ERROR: No orvnserv.ini file in archive!\n");
    return 0;
  }
  if (ctx.packageVersion < kOldestPackageVersion) {
    guiErrorBox("FATAL ERROR: orvnserv.ini file - wrong version!\n");
    return 0;
  }
  // A service of this computer whose program lies on another one would run,
  // as LocalSystem, whatever anybody puts there.
  if (ctx.installServices && !ctx.networkMode && ctx.installDir.c_str()[0] == '\\') {
    guiMessageBoxF(guiAttentionCaption(), MB_ICONINFORMATION,
                   tr("The installation directory %s lies on another computer: the services are not installed.",
                      "Каталог установки %s находится на другом компьютере: службы не устанавливаются."),
                   ctx.installDir.c_str());
    ctx.installServices = false;
  }
  instNewPlan();
  if (!instRunSteps(instInstallSteps())) {
    // No success after a failure, and no change after a No: the files, the
    // registry value and the shortcuts go back as they were while this run's
    // services are gone, and the previous installation's services come back
    // at once, not left to the exit.
    instUndoServices([] {
      instRollBackFiles();
      instUndoRegistry();
    });
    return 0;
  }
  instKeepServices();
  instFinishFiles();
  setupPace(300);
  clearStatus();
  return 1;
}
