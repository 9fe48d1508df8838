// The finish actions the setup script offers once the installation is done;
// the program runs the ticked ones after the wizard.
#pragma once

void setupReadFinishActions();
void setupAddFinishAction(const char* text);
