// Linked into the release program (setup.exe and every installer stamped from
// it): the package comes only from the program's own resources. Nothing
// beside the program is read; a script planted there by whoever can write
// into the program's folder must not choose what an elevated run installs.
#include "engine/package.h"

int setupFindDevPackage(FixedText<520>&) { return 0; }
