#include "control/startup.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <cerrno>
#include <cstdlib>

#include "base/product.h"
#include "base/context.h"
#include "base/errors.h"
#include "base/fs.h"
#include "control/env_checks.h"
#include "base/guard.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "control/options.h"
#include "base/box.h"
#include "base/security.h"
#include "engine/install/services.h"
#include "engine/network/remote.h"

bool setupRunInstprep() {
  if (!ctx.runInstprep) return true;
  // Only the tool that came with the program, beside it: the search of the
  // current directory and PATH would start, elevated, whatever instprep.exe
  // someone left there.
  constexpr const char* kTool = "instprep.exe";
  FixedText<520> tool;
  errno = 0;
  intptr_t code = -1;
  if (fsBesideProgram(kTool, tool))
    code = _spawnl(_P_WAIT, tool.c_str(), kTool, "-ni0", "-sy1", nullptr);
  else
    errno = ENAMETOOLONG;
  if (code == -1) {
    guiErrorBoxF("Cannot start INSTPREP (errno=%d)!\n", errno);
    return false;
  }
  if (code != 0) {
    guiErrorBoxF("INSTPREP returned %d!\n", static_cast<int>(code));
    return false;
  }
  return true;
}

int setupCreateRunningEvent() {
  SetLastError(0);
  UniqueKernelHandle event(CreateEventA(saEveryones, FALSE, FALSE, kSetupRunningEventName));
  const DWORD error = GetLastError();
  if (!event) {
    guiErrorBox("Cannot create event!\n");
    return kErrRunningEvent;
  }
  // Another run holds it (or this run does already): that run's temporary
  // directory is in use. An unattended run says so as Windows installers do.
  if (error == ERROR_ALREADY_EXISTS) return ctx.silent ? kErrAnotherSetupRuns : kErrRunningEvent;
  // Held for the whole run: a run started later must not empty the
  // temporary directory that this one works in.
  ctx.runningEvent = std::move(event);
  return 0;
}

namespace {

// Steps that cannot fail return 0; the others the number of their failure.
int always(void (*fn)()) { return fn(), 0; }
int failsWith(bool ok, int number) { return ok ? 0 : number; }

bool unattendedRemoval() { return ctx.silent && setupRunOptions().uninstall != UninstallOption::none; }
bool unattendedRemovalBySetup() { return unattendedRemoval() && !ctx.uninstaller; }

const StartupStep kSteps[] = {
    {[] {
       return always([] {
         for (int i = 0; i < __argc; ++i) setupParseArg(__argv[i]);
       });
     },
     kExcArgs, "arguments"},
    {[] { return always(setupChooseLanguage); }, kExcLanguage, "language"},
    {[] {
       return always([] {
         setupReadCprtIndex();
         setupReadProgramKind();
       });
     },
     kExcCprtIndex, "variant"},
    {[] { return always(setupReadProductNames); }, kExcProductNames, "product names"},
    {[] { return failsWith(setupBeginRun(), kErrLog); }, kExcLog, "log"},
    {setupCheckOptions, kExcOptions, "options"},
    {[] { return failsWith(GetModuleHandleA("kernel32.dll") != nullptr, kErrKernel32); }, kErrKernel32, "kernel32"},
    {[] { return always(setupBuildCrcTable); }, kExcCrcTable, "CRC table"},
    {[] { return failsWith(setupCheckScreen(), kErrScreen); }, kExcScreen, "screen"},
    {[] { return !secBuildReadExecSD()    ? kErrReadExecSd
                 : !secBuildEveryonesSD() ? kErrEveryonesSd
                                          : 0; },
     kExcSecurity, "security descriptors"},
    {[] { return failsWith(!ctx.networkMode || setupNSelectComputer(), kErrNoComputer); }, kExcNoComputer,
     "target computer"},
    {[] { return failsWith(!ctx.networkMode || setupNOpenServiceManager(), kErrRemoteServiceManager); },
     kExcRemoteServiceManager, "target service manager"},
    {[] { return failsWith(!ctx.networkMode || setupNConnectRegistry(), kErrRemoteRegistry); },
     kExcRemoteRegistry, "target registry"},
    {[] { return failsWith(setupCheckWindows(), kErrWindows); }, kExcWindows, "Windows"},
    {[] { return failsWith(setupLzInit(), kErrLzo); }, kExcLzo, "LZO"},
    // In network mode too: the temporary directory is on this computer,
    // whatever the target.
    {setupCreateRunningEvent, kExcRunningEvent, "running-setup event"},
    {[] {
       return always([] {
         // Nothing of an unattended removal needs a COM apartment.
         if (!ctx.networkMode && !unattendedRemoval()) ctx.com.enter();
       });
     },
     kExcCom, "COM"},
    {[] { return failsWith(setupCheckAdmin(), kErrAdmin); }, kExcAdmin, "administrator"},
    // An unattended removal by setup reads nothing of the package and keeps
    // nothing aside: it needs no temporary directory (the uninstaller does,
    // for its own file).
    {[] { return failsWith(unattendedRemovalBySetup() || setupPrepareTempDir(), kErrTempDir); }, kExcTempDir,
     "temporary directory"},
    {[] { return failsWith(setupOpenServiceManager() != 0, kErrServiceManager); }, kExcServiceManager,
     "service manager"},
    {[] { return always(setupResolveRegValueName); }, kExcRegValueName, "registry value name"},
    {[] { return failsWith(setupRunInstprep(), kErrInstprep); }, kExcInstprep, "preparation tool"},
    // The uninstaller removes only the installation it lies in.
    {[] { return failsWith(!ctx.uninstaller || setupFindOwnInstallation(), kErrNothingInstalled); },
     kExcOwnInstallation, "own installation"},
};

}  // namespace

std::span<const StartupStep> setupStartupSteps() { return kSteps; }

int setupRunSteps(std::span<const StartupStep> steps) {
  for (const StartupStep& step : steps) {
    int result = 0;
    if (!setupGuarded([&] { result = step.run(); })) {
      logEventF("startup", "%s: fault, setup error %d", step.name, step.exceptionNumber);
      return step.exceptionNumber;
    }
    if (result == kSetupHelpShown) logEventF("startup", "%s: shown, nothing else runs", step.name);
    else if (result != 0) logEventF("startup", "%s: failed, setup error %d", step.name, result);
    else logEventF("startup", "%s: done", step.name);
    if (result != 0) return result;
  }
  return 0;
}

int setupStartup() { return setupRunSteps(setupStartupSteps()); }
