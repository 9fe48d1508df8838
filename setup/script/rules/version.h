// The packed version "major.minor" of the setup script and the installed
// server INI: major << 16 | minor, compared unsigned. The package tool checks
// versions with the same rule as the installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Two unsigned decimals around a point at the start of `text` (anything may
// follow); nothing when the text does not begin so. A part with a sign or
// above 65535 is no version: it would pack into the other half.
std::optional<std::uint32_t> setupScanVersion(const char* text);

// The oldest package version the installer takes (1.3).
inline constexpr std::uint32_t kOldestPackageVersion = 0x00010003u;

// [Info] Version is read into a buffer of this many characters.
inline constexpr std::size_t kVersionValueBuffer = 100;

// The packed [Info] Version of the setup script at `script` (read as at most
// 99 characters); nothing when the file has none that reads as a version.
std::optional<std::uint32_t> setupReadScriptVersion(const char* script);
