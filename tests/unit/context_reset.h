// Each test starts from the state the process starts with.
#pragma once

#include "control/context.h"
#include "install/services.h"

inline void resetContext() {
  ctx = SetupContext{};
  setupClearServiceTables();
  ctx.instance = GetModuleHandleA(nullptr);
}
