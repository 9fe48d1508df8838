/*
 * Checks PkfSha256 against well-known digests, including lengths around the 64-byte block edge and
 * a million letters fed in uneven pieces. A second test splits a 200-byte input at every point,
 * with an empty update in between. It reuses one hash object after each finish, so finish must
 * start it over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_fixture.h"
#include "pkf_sha256.h"

namespace {

std::string hex(const PkfSha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : digest) {
    // High nibble first, so byte 0xab becomes "ab".
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::string hexOf(const std::string& bytes) { return hex(pkfSha256(bytes.data(), bytes.size())); }

TEST(Sha256, KnownDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // 448 bits: the padding's length no longer fits the block, a second one follows.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // Around the block's end, where the padding takes one block or two.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
  };
  // Lengths 55 and 56 straddle the point where the padding no longer fits one 64-byte block: 55 +
  // 1 + 8 = 64.
  for (const auto& c : cases) EXPECT_EQ(hexOf(c.message), c.digest) << "length " << c.message.size();
}

TEST(Sha256, OneMillionLettersInOddPieces) {
  const std::string letters(1000000, 'a');
  PkfSha256 hash;
  // Pieces that start and end anywhere in a block, some spanning several.
  std::size_t at = 0;
  // Piece sizes run 1, 8, 57, 400, 775 and so on, always between 1 and 1013; the last piece is
  // clipped to what is left.
  for (std::size_t piece = 1; at < letters.size(); piece = piece * 7 % 1013 + 1) {
    const std::size_t size = std::min(piece, letters.size() - at);
    hash.update(letters.data() + at, size);
    at += size;
  }
  EXPECT_EQ(hex(hash.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesMatchTheWholeAndFinishStartsOver) {
  const std::string data = noiseData(200, 3);
  const PkfSha256Digest whole = pkfSha256(data.data(), data.size());
  PkfSha256 hash;
  for (std::size_t split = 0; split <= data.size(); ++split) {
    hash.update(data.data(), split);
    // An empty update with a null pointer must change nothing.
    hash.update(nullptr, 0);
    hash.update(data.data() + split, data.size() - split);
    // The same object serves every split, so each finish must reset it for the next round.
    EXPECT_EQ(hex(hash.finish()), hex(whole)) << "split at " << split;
  }
  // A different input gives a different digest, so the equalities above are not met trivially.
  EXPECT_NE(hex(whole), hexOf(data.substr(1)));
}

}  // namespace
