// Removal of an installed package, driven by its installed setup script. The
// whole sequence is uninstRun (engine/phases.h); these are its steps, each
// returning non-zero to go on.
#pragma once

int uninstRemoveServices();
int uninstWaitProcesses();
int uninstCleanStartMenu();
// One line of the script's "Start Menu" section.
int uninstRemoveStartMenuItem(const char* line);
int uninstRemoveFiles();
void uninstCleanRegistry();
