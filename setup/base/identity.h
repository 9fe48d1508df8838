// The product identity the program carries in its "TM" resources, and the
// registry value name of the installation.
#pragma once

#include <cstddef>

// The fields the "TM" texts are read into, terminator included; a longer text
// would be cut, so the package tool refuses to stamp one.
inline constexpr std::size_t kProductNameField = 256;   // "PN00", "PNR0", "PLN0", "PLNR"
inline constexpr std::size_t kRegValueNameField = 260;  // "RBP"

void setupReadCprtIndex();     // from resource "TM"/"TM"
void setupReadProgramKind();   // the uninstaller's mark, resource "TM"/"UNIN"
void setupReadProductNames();  // from the "TM" resources of the chosen language
void setupBuildCrcTable();
// From the setup script once it is unpacked, else from resource "RBP".
void setupResolveRegValueName();
