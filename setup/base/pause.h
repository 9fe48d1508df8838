// The short pauses after status texts, so that a person can read them.
// Unit tests replace the pause to run at full speed; end-to-end runs keep it.
#pragma once

#include <windows.h>

using SetupPauseFunction = void (*)(DWORD ms);
void setupSetPauseFunction(SetupPauseFunction fn);  // nullptr restores Sleep
void setupPause(DWORD ms);
