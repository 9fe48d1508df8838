// Entry and start-up sequence: options, language, product identity, the
// numbered start-up steps, the previous installation and the exit clean-up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/identity.h"
#include "engine/prev_install.h"

void setupParseArg(const char* arg);
void setupChooseLanguage();
bool setupRunInstprep();
// Takes the running-setup event for the whole run; 0, or the setup error that
// refuses the run.
int setupCreateRunningEvent();
// Network mode: the target's name, from the command line or the computer
// browser, as two backslashes and the name.
int setupNSelectComputer();
int setupStartup();
// The exit clean-up; the process's exit status, which an unattended run that
// succeeded but left something for the next restart turns into 3010.
int setupExit(int status);
int setupExitStatus(int status, bool silent, bool restartNeeded);
int setupMain();  // the main flow of WinMain after `instance` is stored

// The start-up sequence as a table, so a test can run it with a step replaced.
struct StartupStep {
  int (*run)();         // 0, or the setup error number the step failed with
  int exceptionNumber;  // the setup error number of an exception or fault
  const char* name = "step";  // in the log
};
std::span<const StartupStep> setupStartupSteps();
int setupRunSteps(std::span<const StartupStep> steps);
