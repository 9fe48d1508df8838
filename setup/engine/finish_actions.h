// The finish actions the setup script offers once the installation is done;
// the program runs the ticked ones after the wizard.
#pragma once

void setupReadFinishActions();
void setupAddFinishAction(const char* text);

struct FinishAction;
// Whether the finish page offers the action here: Windows without NT has no
// services to start.
bool setupFinishActionOffered(const FinishAction& action);
