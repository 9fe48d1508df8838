/*
 * Routes pauses through a replaceable function, Sleep while none is set; setupPace skips them when
 * ctx.silent.
 */
#include "base/pause.h"

#include "base/context.h"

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

void setupPace(DWORD ms) {
  if (!ctx.silent) setupPause(ms);
}
