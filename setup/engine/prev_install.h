// The previous installation named by the product's registry value.
#pragma once

#include <cstdint>

bool setupDetectPrevInstall();

// Parsers of the previous installation's INI values.
std::uint32_t setupParseVersion(const char* text);    // "%u.%u", else 1.0
std::int32_t setupParseMasterStop(const char* text);  // "00000004:" prefix, hex or decimal
