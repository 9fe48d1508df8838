// The package's services and drivers, through the target's service manager.
#pragma once

// Opens the service control manager for the whole run (start-up); 1/0.
int setupOpenServiceManager();
void setupCloseServiceManager();
