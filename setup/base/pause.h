// Pauses on the program's one thread. setupPause waits for something (a
// service to stop, processes to end); setupPace only paces the status texts
// so that a person can read them, and is skipped in an unattended run.
// Unit tests replace the pause to run at full speed; end-to-end runs keep it.
#pragma once

#include <windows.h>

using SetupPauseFunction = void (*)(DWORD ms);
void setupSetPauseFunction(SetupPauseFunction fn);  // nullptr restores Sleep
void setupPause(DWORD ms);
void setupPace(DWORD ms);
