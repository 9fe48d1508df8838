// The previous installation in the chosen directory, the upgrade through the
// package's library, the data directories and the installation record.
#pragma once

int instCheckPrevInstVersion();
int instCreatePaths();
int instUpgradePrevInstVersion();
int instWriteInstRecord();
