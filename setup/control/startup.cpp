#include "control/startup.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <cerrno>
#include <cstdlib>

#include "base/product.h"
#include "base/context.h"
#include "base/errors.h"
#include "control/env_checks.h"
#include "base/guard.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/security.h"
#include "engine/install/services.h"
#include "engine/network/remote.h"

bool setupRunInstprep() {
  if (!ctx.runInstprep) return true;
  errno = 0;
  const intptr_t code = _spawnlp(_P_WAIT, "instprep.exe", "instprep.exe", "-ni0", "-sy1", nullptr);
  FixedText<128> msg;
  if (code == -1) {
    msg.format("Cannot start INSTPREP (errno=%d)!\n", errno);
    guiErrorBox(msg.c_str());
    return false;
  }
  if (code != 0) {
    msg.format("INSTPREP returned %d!\n", static_cast<int>(code));
    guiErrorBox(msg.c_str());
    return false;
  }
  return true;
}

bool setupCreateRunningEvent() {
  SetLastError(0);
  UniqueKernelHandle event(CreateEventA(saEveryones, FALSE, FALSE, kSetupRunningEventName));
  const DWORD error = GetLastError();
  if (!event) {
    guiErrorBox("Cannot create event!\n");
    return false;
  }
  // Setup never keeps the event: only another process holding it refuses us.
  return error != ERROR_ALREADY_EXISTS;
}

namespace {

// Steps that cannot fail return 0; the others the number of their failure.
int always(void (*fn)()) { return fn(), 0; }
int failsWith(bool ok, int number) { return ok ? 0 : number; }

const StartupStep kSteps[] = {
    {[] {
       return always([] {
         for (int i = 0; i < __argc; ++i) setupParseArg(__argv[i]);
       });
     },
     kExcArgs},
    {[] { return always(setupChooseLanguage); }, kExcLanguage},
    {[] { return always(setupReadCprtIndex); }, kExcCprtIndex},
    {[] { return always(setupReadProductNames); }, kExcProductNames},
    {[] { return failsWith(GetModuleHandleA("kernel32.dll") != nullptr, kErrKernel32); }, kErrKernel32},
    {[] { return always(setupBuildCrcTable); }, kExcCrcTable},
    {[] { return failsWith(setupCheckScreen(), kErrScreen); }, kExcScreen},
    {[] { return !secBuildReadExecSD()    ? kErrReadExecSd
                 : !secBuildEveryonesSD() ? kErrEveryonesSd
                                          : 0; },
     kExcSecurity},
    {[] { return failsWith(!ctx.networkMode || setupNSelectComputer(), kErrNoComputer); }, kExcNoComputer},
    {[] { return failsWith(!ctx.networkMode || setupNOpenServiceManager(), kErrRemoteServiceManager); },
     kExcRemoteServiceManager},
    {[] { return failsWith(!ctx.networkMode || setupNConnectRegistry(), kErrRemoteRegistry); },
     kExcRemoteRegistry},
    {[] { return failsWith(setupCheckWindows(), kErrWindows); }, kExcWindows},
    {[] { return failsWith(setupLzInit(), kErrLzo); }, kExcLzo},
    {[] { return failsWith(ctx.networkMode || setupCreateRunningEvent(), kErrRunningEvent); },
     kExcRunningEvent},
    {[] {
       return always([] {
         if (!ctx.networkMode) ctx.com.enter();
       });
     },
     kExcCom},
    {[] { return failsWith(setupCheckAdmin(), kErrAdmin); }, kExcAdmin},
    {[] { return failsWith(setupPrepareTempDir(), kErrTempDir); }, kExcTempDir},
    {[] { return failsWith(setupOpenServiceManager() != 0, kErrServiceManager); }, kExcServiceManager},
    {[] { return always(setupResolveRegValueName); }, kExcRegValueName},
    {[] { return failsWith(setupRunInstprep(), kErrInstprep); }, kExcInstprep},
};

}  // namespace

std::span<const StartupStep> setupStartupSteps() { return kSteps; }

int setupRunSteps(std::span<const StartupStep> steps) {
  for (const StartupStep& step : steps) {
    int result = 0;
    if (!setupGuarded([&] { result = step.run(); })) return step.exceptionNumber;
    if (result != 0) return result;
  }
  return 0;
}

int setupStartup() { return setupRunSteps(setupStartupSteps()); }
