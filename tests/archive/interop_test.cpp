// Blocks are plain LZO1X streams: the library decompresses what the archive
// writer stores, and the reader expands what the library compresses.
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include "archive_fixture.h"
#include "pkf.h"

namespace {

// A labelled sample to archive.
struct Sample {
  const char* label;
  std::string data;
};

// All four samples are longer than the 16384-byte output buffer used below, so each one is
// restored from more than one block.
std::vector<Sample> samples() {
  std::string exe = noiseData(30000, 11);
  for (std::size_t i = 0; i < exe.size(); i += 7) exe[i] = 0;  // sparse zeros like code
  return {
      {"text", textData(70000, 3)},
      {"binary", exe},
      {"noise", noiseData(20000, 4)},
      {"zeros", std::string(33000, '\0')},
  };
}

TEST(Interop, LibraryDecompressesWrittenBlocks) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.label);
    ScratchDir dir;
    std::string source = dir.file("sample");
    writeFile(source, s.data);
    std::string archive = dir.file("a.pkf");
    std::string list = doubleNul({source});
    char msg[512] = "";
    ASSERT_EQ(pkfCreate(archive.c_str(), list.c_str(), msg, sizeof msg), 1) << msg;
    std::string bytes = readFile(archive);
    std::string restored;
    // Blocks start after the 256-byte archive header and the single entry's 512-byte header, and
    // they run to the end of the file. Each block has a little-endian 16-bit header whose low 15
    // bits give the payload length and whose top bit marks an LZO1X payload: 0x8123 is a
    // compressed block of 291 bytes, 0x0040 a raw one of 64.
    for (std::size_t at = 256 + 512; at < bytes.size();) {
      auto header = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                               static_cast<unsigned char>(bytes[at + 1]) << 8);
      std::string payload = bytes.substr(at + 2, header & 0x7fff);
      at += 2 + payload.size();
      if ((header & 0x8000) == 0) {
        restored += payload;
        continue;
      }
      // Each compressed block must expand into 16384 bytes; lzo1x_decompress_safe reports an error
      // rather than write past outSize.
      std::string out(16384, '\0');
      lzo_uint outSize = out.size();
      ASSERT_EQ(lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(payload.data()),
                                      payload.size(), reinterpret_cast<unsigned char*>(out.data()),
                                      &outSize, nullptr),
                LZO_E_OK);
      restored += out.substr(0, outSize);
    }
    // With == inside EXPECT_TRUE, a mismatch is reported without printing both large strings.
    EXPECT_TRUE(restored == s.data);
  }
}

TEST(Interop, ReaderExpandsLibraryOutput) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.label);
    ScratchDir dir;
    // storedStream compresses each chunk with the library's lzo1x_1_compress.
    std::string archive = dir.file("a.pkf");
    writeFile(archive, archiveOf({makeEntry("sample", s.data)}));
    std::string dest = dir.subdir("out");
    char msg[512] = "";
    ASSERT_NE(pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg), nullptr) << msg;
    EXPECT_TRUE(readFile(dest + separator + "sample") == s.data);
  }
}

TEST(Interop, ReaderExpandsOtherLzo1xCompressors) {
  // LZO1X-999 writes the same stream format with other choices of matches.
  std::string data = textData(16384, 6);
  std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
  // Room for LZO1X's worst-case growth on incompressible input: the input length plus a sixteenth
  // of it, plus 67 bytes.
  std::string packed(data.size() + data.size() / 16 + 64 + 3, '\0');
  lzo_uint packedSize = 0;
  ASSERT_EQ(lzo1x_999_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               reinterpret_cast<unsigned char*>(packed.data()), &packedSize,
                               work.data()),
            LZO_E_OK);
  packed.resize(packedSize);
  ScratchDir dir;
  std::string archive = dir.file("a.pkf");
  // The whole 16384-byte text is stored as one compressed block.
  writeFile(archive, archiveOf({makeEntryFromStored("best", data, block(true, packed))}));
  std::string dest = dir.subdir("out");
  char msg[512] = "";
  ASSERT_NE(pkfExtractAll(archive.c_str(), dest.c_str(), msg, sizeof msg), nullptr) << msg;
  EXPECT_TRUE(readFile(dest + separator + "best") == data);
}

}  // namespace
