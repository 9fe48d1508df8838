/*
 * Checks pkfChecksum against fixed values, against referenceChecksum over many lengths, for
 * resuming from a partial result, and for noticing every single-byte change.
 */
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "pkf.h"

namespace {

std::uint32_t checksumOf(const std::string& bytes) {
  return pkfChecksum(0, bytes.data(), bytes.size());
}

TEST(Checksum, KnownValues) {
  EXPECT_EQ(checksumOf("abc"), 0x08400060u);
  EXPECT_EQ(checksumOf(""), 0u);
  // An empty input with a null pointer returns the start value unchanged, so a partial result
  // passes straight through.
  EXPECT_EQ(pkfChecksum(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Checksum, MatchesByteByByteDefinition) {
  std::vector<std::string> inputs;
  // Lengths include 1, values on and beside 8, 16, 64 and 16384, and odd sizes such as 3178, each
  // as noise and as text for two seeds, plus all-0xff and all-zero runs.
  for (std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 3178u, 16384u, 16391u})
    for (unsigned seed : {1u, 2u}) {
      inputs.push_back(noiseData(size, seed));
      inputs.push_back(textData(size, seed));
    }
  inputs.push_back(std::string(100, '\xff'));
  inputs.push_back(std::string(100, '\0'));
  for (const auto& input : inputs)
    EXPECT_EQ(checksumOf(input), referenceChecksum(input)) << "size " << input.size();
}

TEST(Checksum, RunsAsRegisterAcrossSplits) {
  std::string data = noiseData(70, 5);
  // Every split from 0 to 70 feeds the first part's result in as the start value for the rest.
  for (std::size_t split = 0; split <= data.size(); ++split) {
    std::uint32_t first = pkfChecksum(0, data.data(), split);
    EXPECT_EQ(pkfChecksum(first, data.data() + split, data.size() - split), checksumOf(data))
        << "split at " << split;
  }
}

TEST(Checksum, LongInputsRunAsRegisterAcrossSplits) {
  // Long enough for the wide path, split where its rounds begin and end.
  std::string data = noiseData(5 * 2048 + 100, 8);
  std::uint32_t whole = referenceChecksum(data);
  // Splits at 2048 and beside it, at 4096, and at 10339, which leaves one byte of the 10340.
  for (std::size_t split : {1u, 7u, 2047u, 2048u, 2049u, 4096u, 6000u, 10339u}) {
    std::uint32_t first = pkfChecksum(0, data.data(), split);
    EXPECT_EQ(first, referenceChecksum(data.substr(0, split))) << "split at " << split;
    EXPECT_EQ(pkfChecksum(first, data.data() + split, data.size() - split), whole)
        << "split at " << split;
  }
}

TEST(Checksum, AnySingleByteChangeIsSeen) {
  std::string data = textData(300, 3);
  std::uint32_t original = checksumOf(data);
  for (std::size_t at = 0; at < data.size(); ++at)
    for (int flip : {0x01, 0x10, 0x80, 0xff}) {
      std::string changed = data;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      EXPECT_NE(checksumOf(changed), original) << "byte " << at << " flip " << flip;
    }
}

}  // namespace
