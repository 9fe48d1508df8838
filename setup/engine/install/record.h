// The installed layout's data directories and the installation record
// ("InstTime" and "Cprt" in the installed server INI, "Version" in zazizad.ini).
#pragma once

#include <cstdint>
#include <optional>

int instCreatePaths();
// When the data is to be converted and has no version record of its own, the
// record takes the version the data is at, before the new programs (and
// their server INI) arrive: a run that fails after them converts again.
// Always 1.
int instPinDataVersion();
int instWriteInstRecord();

// The version that the data below `installDir` was last converted to, from
// "Version" of [Main] in its zazizad.ini (packed, "%08X"); nothing when the
// record is missing or is no such number.
std::optional<std::uint32_t> instReadDataVersion(const char* installDir);
// The record's text of a packed version: eight upper-case hexadecimal digits.
std::optional<std::uint32_t> instParseDataVersion(const char* text);
