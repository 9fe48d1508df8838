// Each test starts from the state the process starts with.
#pragma once

#include "control/context.h"

inline void resetContext() {
  ctx = SetupContext{};
  ctx.instance = GetModuleHandleA(nullptr);
}
