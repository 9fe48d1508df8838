// The product identity the program carries in its "TM" resources, and the
// registry value name of the installation.
#pragma once

void setupReadCprtIndex();     // from resource "TM"/"TM"
void setupReadProductNames();  // from the "TM" resources of the chosen language
void setupBuildCrcTable();
// From the setup script once it is unpacked, else from resource "RBP".
void setupResolveRegValueName();
