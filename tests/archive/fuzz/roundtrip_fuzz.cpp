// Archives arbitrary bytes as a file and extracts them again: the copy must be
// identical, and the checksum must agree with its byte-by-byte definition at
// every length, which keeps the table and vector-lane paths honest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <lzo/lzoconf.h>
#include <string>

#include "pkf.h"

namespace fs = std::filesystem;

namespace {

// One mkdtemp directory per process; every run reuses data.bin, data.pkf and out inside it.
fs::path scratch;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "roundtrip_fuzz: %s\n", what.c_str());
  std::abort();
}

// Reference checksum, one byte per step: rotate right by 5, XOR in the byte, then XOR the constant
// when the top bit is set. For the single byte 0x01, 0 rotates to 0, the XOR gives 1, the top bit
// is clear, and the result is 1.
std::uint32_t bytewise(const std::uint8_t* data, std::size_t size) {
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < size; ++i) {
    r = (r >> 5) | (r << 27);
    r ^= data[i];
    if (r & 0x80000000u) r ^= 0x10211201u;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (lzo_init() != LZO_E_OK) fail("lzo_init");
  const char* base = std::getenv("PKF_FUZZ_SCRATCH");
  fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
  std::string pattern = (root / "pkf-roundtrip-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp in " + root.string());
  scratch = pattern;
  fs::create_directory(scratch / "out");
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // This check runs before anything touches the disk, so every input length is compared, including
  // zero.
  if (pkfChecksum(0, data, size) != bytewise(data, size)) fail("checksum differs from its definition");
  std::string source = (scratch / "data.bin").string();
  std::string archive = (scratch / "data.pkf").string();
  std::string out = (scratch / "out").string();
  {
    std::ofstream file(source, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // A one-item name list: the path, the NUL ending it, and the empty item ending the list (c_str
  // adds one more NUL).
  std::string list = source + '\0' + '\0';
  char msg[512] = "";
  if (pkfCreate(archive.c_str(), list.c_str(), msg, sizeof msg) != 1) fail(std::string("create: ") + msg);
  PkfNameList paths = pkfExtractAll(archive.c_str(), out.c_str(), msg, sizeof msg);
  if (!paths) fail(std::string("extract: ") + msg);
  std::string copyPath = (scratch / "out" / "data.bin").string();
  // strcmp reads only the first returned path, which must be out/data.bin.
  if (std::strcmp(paths.get(), copyPath.c_str()) != 0) fail("extracted to " + std::string(paths.get()));
  std::ifstream copy(copyPath, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0) fail("copy differs");
  // Removed so the next run extracts into an empty out directory.
  fs::remove(copyPath);
  return 0;
}
