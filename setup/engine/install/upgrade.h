// The previous installation in the chosen directory and the upgrade through
// the package's library.
#pragma once

int instCheckPrevInstVersion();
int instUpgradePrevInstVersion();
