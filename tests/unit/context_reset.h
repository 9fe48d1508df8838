// Each test starts from the state the process starts with.
#pragma once

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/pause.h"
#include "engine/install/file_plan.h"
#include "engine/install/services.h"
#include "engine/package.h"
#include "gui/msgbox.h"

inline void resetContext() {
  ctx = SetupContext{};
  setupClearServiceTables();
  // No package file named or held, and no file plan of an earlier test to
  // undo or finish.
  setupUsePackageFile(nullptr);
  instNewPlan();
  ctx.instance = GetModuleHandleA(nullptr);
  guiInstallDialogs();
}

// Where the service and uninstall tests start: English, Windows NT with the
// service manager open, pauses that take no time.
inline void resetForServices() {
  resetContext();
  setupSetPauseFunction([](DWORD) {});
  ctx.english = true;
  ctx.isNT = true;
  ASSERT_EQ(setupOpenServiceManager(), 1);
}

// Stops and deletes a service a test made, quietly: it may be gone already.
inline void removeTestService(const char* name) {
  SC_HANDLE svc = OpenServiceA(ctx.serviceManager.get(), name, SERVICE_ALL_ACCESS);
  if (!svc) return;
  SERVICE_STATUS status;
  ControlService(svc, SERVICE_CONTROL_STOP, &status);
  DeleteService(svc);
  CloseServiceHandle(svc);
}
