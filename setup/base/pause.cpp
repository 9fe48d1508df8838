#include "base/pause.h"

namespace {
SetupPauseFunction pauseFunction = nullptr;
}

void setupSetPauseFunction(SetupPauseFunction fn) { pauseFunction = fn; }

void setupPause(DWORD ms) {
  if (pauseFunction)
    pauseFunction(ms);
  else
    Sleep(ms);
}
