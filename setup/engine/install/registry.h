// The install step that records the installation directory in the registry.
#pragma once

int instSetupRegKeysAndAccesses();
// Puts the registry value back as it was before this run set it.
void instUndoRegistry();
