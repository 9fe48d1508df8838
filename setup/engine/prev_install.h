// The previous installation named by the product's registry value.
#pragma once

#include <cstdint>

bool setupDetectPrevInstall();
// The uninstaller's start: the recorded installation, which must be the one
// in the uninstaller's own directory (it removes nothing else). Sets the
// removal road; false after its message.
bool setupFindOwnInstallation();
// Whether `dir` holds the record an installation writes last: "InstTime"
// and "Cprt" in its server INI, "Version" in its data INI.
bool setupHasInstallRecord(const char* dir);
// Whether the registry value `value` (as stored) and the directory `dir` it
// leads to (as this computer reaches it) name an installation that a removal
// may act on: a canonical path, no root, no link on its way, a trusted
// owner, and the installation record.
bool setupIsInstallation(const char* value, const char* dir);

// Parsers of the previous installation's INI values.
std::uint32_t setupParseVersion(const char* text);    // "%u.%u", else 1.0
std::int32_t setupParseMasterStop(const char* text);  // "00000004:" prefix, hex or decimal
