// Each test starts from the state the process starts with.
#pragma once

#include "base/context.h"
#include "engine/install/services.h"
#include "gui/msgbox.h"

inline void resetContext() {
  ctx = SetupContext{};
  setupClearServiceTables();
  ctx.instance = GetModuleHandleA(nullptr);
  guiInstallDialogs();
}
