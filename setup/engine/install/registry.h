// The install step that records the installation directory in the registry.
#pragma once

int instSetupRegKeysAndAccesses();
