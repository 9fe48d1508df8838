// The install steps that set the security of what was installed: the
// package's upgrade library sets its files' security, then the objects'.
#pragma once

int instSetFileSecurities();
int instSetupSecurityObjects();
