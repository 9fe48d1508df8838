#include "engine/phases.h"

// The uninstall sequence comes here. Until it does, nothing is removed and
// the run does not report a removal that did not happen.
int uninstRun() { return 0; }
