// The two ways the checksum is computed; pkfChecksum picks between them.
#pragma once

#include <cstddef>
#include <cstdint>

// One step of the register per byte: rotate right by 5, XOR the byte into the
// low byte, XOR the polynomial when bit 31 is set.
inline constexpr std::uint32_t pkfChecksumPolynomial = 0x10211201;

inline constexpr std::uint32_t pkfChecksumStep(std::uint32_t r) {
  r = (r >> 5) | (r << 27);
  return (r & 0x80000000u) != 0 ? r ^ pkfChecksumPolynomial : r;
}

// Eight bytes at a time through lookup tables; any size.
std::uint32_t pkfChecksumTables(std::uint32_t r, const unsigned char* p, std::size_t size);

// Sixteen independent lanes in vector registers, where the processor has
// them. Takes whole rounds of pkfChecksumRound bytes from the front, updates
// r and returns how many bytes it took (0 when the processor lacks them).
inline constexpr std::size_t pkfChecksumLane = 128;
inline constexpr std::size_t pkfChecksumRound = 16 * pkfChecksumLane;
std::size_t pkfChecksumLanes(std::uint32_t& r, const unsigned char* p, std::size_t size);
