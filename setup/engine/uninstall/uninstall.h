// Removal of an installed package, driven by its installed setup script. The
// whole sequence is uninstRun (engine/phases.h); these are its steps, each
// returning non-zero to go on.
#pragma once

// Stops the running services of the installed script whose programs lie in
// the installation; the others are left alone.
int uninstStopServices();
// Starts again what uninstStopServices stopped: a removal that ends before
// anything is deleted leaves the services as it found them.
void uninstRestartServices();
// Deletes the services uninstStopServices found (nothing with "-nr").
int uninstRemoveServices();
// The special folder of the package's shortcuts: the programs menu of all
// users (of the user, without Windows NT).
int uninstStartMenuFolder();
int uninstWaitProcesses();
int uninstCleanStartMenu();
// One line of the script's "Start Menu" section.
int uninstRemoveStartMenuItem(const char* line);
int uninstRemoveFiles();
void uninstCleanRegistry();
// After a full removal: 1 when the installation directory is gone, else
// says what stayed and gives 0.
int uninstCheckTreeGone();
// Removes the uninstaller from the installation directory `base`; the
// running uninstaller's own file moves into the temporary directory (or, on
// another drive, is deleted at the next restart). 0 after its message.
int uninstRemoveUninstaller(const char* base);
