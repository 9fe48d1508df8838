// The finish actions: what the user may start once the installation is done.
#pragma once

#include "engine/finish_actions.h"

void setupRunFinishActions();
// Expands "*1" to the installation directory and performs the command.
void setupExpandCommand(const char* command);
void setupShellOpen(const char* path);
// The expansion alone, into a buffer of `size` bytes.
void setupExpandText(const char* command, char* out, unsigned size);
