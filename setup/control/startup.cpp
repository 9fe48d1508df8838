#include "control/startup.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <cerrno>
#include <cstdlib>

#include "control/context.h"
#include "control/env_checks.h"
#include "control/guard.h"
#include "control/handles.h"
#include "control/lang.h"
#include "gui/msgbox.h"
#include "install/security.h"
#include "install/services.h"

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
  UniqueKernelHandle event(CreateEventA(saEveryones, FALSE, FALSE, "TsServerSetupRunning"));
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
    {[] { return always([] { for (int i = 0; i < __argc; ++i) setupParseArg(__argv[i]); }); }, 48},
    {[] { return always(setupChooseLanguage); }, 49},
    {[] { return always(setupReadCprtIndex); }, 50},
    {[] { return always(setupReadProductNames); }, 52},
    {[] { return failsWith(GetModuleHandleA("kernel32.dll") != nullptr, 53); }, 53},
    {[] { return always(setupBuildCrcTable); }, 54},
    {[] { return failsWith(setupCheckScreen(), 101); }, 57},
    {[] { return !secBuildReadExecSD() ? 98 : !secBuildEveryonesSD() ? 99 : 0; }, 59},
    {[] { return failsWith(setupCheckWindows(), 102); }, 58},
    {[] { return failsWith(setupLzInit(), 103); }, 60},
    {[] { return failsWith(ctx.networkMode || setupCreateRunningEvent(), 104); }, 61},
    {[] { return always([] { if (!ctx.networkMode) CoInitialize(nullptr); }); }, 62},
    {[] { return failsWith(setupCheckAdmin(), 105); }, 63},
    {[] { return failsWith(setupPrepareTempDir(), 106); }, 64},
    {[] { return failsWith(setupOpenServiceManager() != 0, 107); }, 65},
    {[] { return always(setupResolveRegValueName); }, 651},
    {[] { return failsWith(setupRunInstprep(), 108); }, 66},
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
