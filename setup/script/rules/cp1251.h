// Code page 1251, the code page of the setup script and of the Russian
// product texts, without the operating system's tables: the package tool
// reads scripts and converts names on Linux exactly as on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Unicode character of byte b.
char32_t cp1251ToUnicode(unsigned char b);

// The byte of Unicode character c; nothing when code page 1251 has no such
// letter (no look-alike is taken in its place: a name must not change).
std::optional<unsigned char> cp1251FromUnicode(char32_t c);

// The lower-case letter of byte b, as Unicode lower-cases its character.
unsigned char cp1251Lower(unsigned char b);

// Whether a and b are equal without regard to letter case.
bool cp1251EqualIgnoringCase(std::string_view a, std::string_view b);

// UTF-8 text in code page 1251; nothing when it is no valid UTF-8 or has a
// letter that code page 1251 does not hold.
std::optional<std::string> cp1251FromUtf8(std::string_view utf8);

// UTF-8 or UTF-16 text in code page 1251 with '?' for each character that
// code page 1251 does not hold, as a text read through an ANSI interface.
std::string cp1251FromUtf8Lossy(std::string_view utf8);
std::string cp1251FromUtf16Lossy(std::string_view bytes, bool bigEndian);
