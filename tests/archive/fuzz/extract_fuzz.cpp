// Extracts arbitrary bytes as an archive into a scratch directory and checks
// what is left: nothing after a failure, exactly the listed entries after a
// success, and never anything outside the destination.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <lzo/lzoconf.h>
#include <string>
#include <vector>

#include "pkf.h"

namespace fs = std::filesystem;

namespace {

// Holds exactly the subdirectories in and out; the check after each run fails if anything else
// appears here.
fs::path scratch;
fs::path inbox;
fs::path outbox;
// Every input is written to this one path, so the inbox must hold only input.pkf after each run.
std::string archivePath;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "extract_fuzz: %s\n", what.c_str());
  std::abort();
}

// Lists only the names directly in dir, not below it, sorted so that two listings compare equal
// whatever order the directory yields.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Splits a list of NUL-terminated strings that ends with an empty string: "a\0b\0\0" gives {"a",
// "b"}, and "\0" gives none.
std::vector<std::string> items(const char* list) {
  std::vector<std::string> result;
  for (const char* item = list; *item != '\0'; item += std::strlen(item) + 1) result.emplace_back(item);
  return result;
}

// The buffers are prefilled with 0x55, so finding no NUL within size means the library wrote no
// terminated message; an empty first string is a failure without text.
void checkMessage(const char* msg, std::size_t size) {
  if (std::memchr(msg, '\0', size) == nullptr) fail("message not terminated");
  if (msg[0] == '\0') fail("failure without a message");
}

void emptyOutbox() {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(outbox)) {
    // Owner permissions are added first so that an extracted entry whose permissions block removal
    // can still be deleted; errors are ignored so cleanup never aborts the run.
    fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(item.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (lzo_init() != LZO_E_OK) fail("lzo_init");
  // When PKF_FUZZ_SCRATCH is set, it chooses where the unique mkdtemp directory is made; otherwise
  // the system temporary directory is used.
  const char* base = std::getenv("PKF_FUZZ_SCRATCH");
  fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
  std::string pattern = (root / "pkf-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp in " + root.string());
  scratch = pattern;
  inbox = scratch / "in";
  outbox = scratch / "out";
  fs::create_directory(inbox);
  fs::create_directory(outbox);
  archivePath = (inbox / "input.pkf").string();
  // The whole scratch tree is removed at exit, and errors are ignored.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // The file is truncated on each run and closed at the end of this block, so the bytes are
    // complete before the library opens the path.
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fail("cannot write the input archive");
  }
  std::string dest = outbox.string();
  char msg[256];
  std::memset(msg, 0x55, sizeof msg);
  PkfNameList extracted = pkfExtractAll(archivePath.c_str(), dest.c_str(), msg, sizeof msg);

  char listMsg[256];
  std::memset(listMsg, 0x55, sizeof listMsg);
  // The listing is taken even when extraction failed; its message is checked only when listing
  // fails too.
  PkfNameList listed = pkfList(archivePath.c_str(), listMsg, sizeof listMsg);
  if (!listed) checkMessage(listMsg, sizeof listMsg);

  std::vector<std::string> left = namesIn(outbox);
  if (!extracted) {
    checkMessage(msg, sizeof msg);
    if (!left.empty()) fail("failed extraction left " + left.front() + " (" + msg + ")");
  } else {
    std::vector<std::string> paths = items(extracted.get());
    std::vector<std::string> names;
    for (const auto& path : paths) {
      // Each extracted path must be dest followed by a slash, and the rest is the name compared
      // with the listing: for dest /s/out, /s/out/a.txt gives a.txt.
      if (path.rfind(dest + "/", 0) != 0) fail("path outside the destination: " + path);
      names.push_back(path.substr(dest.size() + 1));
    }
    // Whatever extracts must also list, with the same names in the same order.
    if (!listed) fail(std::string("extracted but does not list: ") + listMsg);
    if (items(listed.get()) != names) fail("listing differs from extraction");
    // Entries with the same name leave a single file, so the sorted, deduplicated names are what
    // the outbox must hold.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (left != names) fail("extracted files differ from the listed entries");
  }
  // Whether the archive was refused or accepted, a write that escaped the destination shows up
  // here as an extra name in scratch or inbox.
  if (namesIn(scratch) != std::vector<std::string>{"in", "out"} ||
      namesIn(inbox) != std::vector<std::string>{"input.pkf"})
    fail("something was written beside the destination");
  // The next input starts from an empty destination.
  emptyOutbox();
  return 0;
}
