// The packed version "major.minor" of the setup script and the installed
// server INI: major << 16 | minor, compared unsigned. Portable: the package
// tool checks versions with the same rule as the installer.
#pragma once

#include <cstdint>
#include <optional>

// Two unsigned decimals around a point at the start of `text` (anything may
// follow); nothing when the text does not begin so. A part with a sign or
// above 65535 is no version: it would pack into the other half.
std::optional<std::uint32_t> setupScanVersion(const char* text);
