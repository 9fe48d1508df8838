// The target computer of a network installation: its service manager, its
// registry (starting its remote registry service when needed), its Windows
// version and its Windows directory, all reached from this computer.
#pragma once

#include <windows.h>

#include <cstdint>

// The caption of every message about reaching the target.
const char* guiNetworkCaption();

// Start-up: the target's service manager into `remoteServiceManager`.
int setupNOpenServiceManager();
// Start-up: the target's HKEY_LOCAL_MACHINE into `registryRoot`.
int setupNConnectRegistry();
// The target's version fields, version word and 64-bit flag, from its registry.
int setupNGetWindowsVersion();
// The target's Windows directory; its length plus one, or 0 after a message.
DWORD setupNGetWindowsDirectory(char* out, DWORD capacity);

// The version word as Windows packs it for NT: major, minor, then the build
// (15 bits); bit 31 stays clear.
std::uint32_t setupNVersionWord(std::uint32_t major, std::uint32_t minor, std::uint32_t build);
