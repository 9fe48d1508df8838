/*
 * Builds fixtures for the archive tests: scratch directories, file helpers, seeded test data, a
 * byte-by-byte model of the checksum, and archives assembled field by field. le16, le32 and le64
 * encode fields; block and storedStream make a stored stream from 16384-byte chunks; makeEntry
 * derives sizes and checksums for an EntrySpec; entryBytes lays out its 512-byte header; and
 * archiveOf puts archiveHeader in front of the entries. GuardedBytes keeps bytes on pages of their
 * own so parts can be made unreadable.
 */
#include "archive_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <lzo/lzo1x.h>
#include <random>
#include <stdexcept>

#include "pkf_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives the owner write permission on everything below root so that files a test made read-only
// can be removed; any error ends the walk and is ignored.
void makeWritableTree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
}

}  // namespace

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The clock stamp plus a counter names the directory; create_directory returns false when the
  // name already exists, and the loop then tries the next counter value.
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("pkf-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  makeWritableTree(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const {
  return path_.string() + separator + name;
}

std::string ScratchDir::subdir(const std::string& name) const {
  fs::create_directory(path_ / name);
  return file(name);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listItems(const char* list) {
  std::vector<std::string> items;
  for (const char* item = list; *item != '\0'; item += std::string_view(item).size() + 1)
    items.emplace_back(item);
  return items;
}

std::string doubleNul(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& item : items) list.append(item).push_back('\0');
  // The extra NUL closes the list: {"a", "b"} gives "a\0b\0\0", and no items give a single NUL.
  list.push_back('\0');
  return list;
}

std::string textData(std::size_t size, unsigned seed) {
  static const char* words[] = {"service ", "driver ", "install ", "package ", "section ",
                                "registry\r\n", "version ", "server ", "0x1f ", "= "};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) text += words[rng() % std::size(words)];
  text.resize(size);
  return text;
}

std::string noiseData(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Rotates right by five, XORs in the byte, and XORs 0x10211201 when the top bit is set. For "abc":
// 0x61; then 0x08000003 ^ 0x62 = 0x08000061; then 0x08400003 ^ 0x63 = 0x08400060.
std::uint32_t referenceChecksum(const std::string& bytes) {
  std::uint32_t r = 0;
  for (unsigned char b : bytes) {
    r = (r >> 5) | (r << 27);
    r ^= b;
    if (r & 0x80000000u) r ^= 0x10211201u;
  }
  return r;
}

std::string le16(std::uint16_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

std::string archiveHeader(std::uint32_t length) {
  // Magic, 32-bit length and 64-bit creation time make 20 bytes; a length of 256 pads them with
  // zeros, while a length of 12 cuts the time field to its first four bytes.
  std::string header = "TSPK" + le32(length) + le64(0x01d9000000000000ULL);
  // At least the magic and the length field, whatever the length says.
  header.resize(std::max<std::size_t>(length, 8), '\0');
  return header;
}

std::string block(bool packed, const std::string& payload) {
  // The payload length takes the low 15 bits and 0x8000 marks a packed payload; storedStream never
  // passes more than 16384 bytes, so the length stays clear of that bit.
  auto header = static_cast<std::uint16_t>(payload.size() | (packed ? 0x8000u : 0u));
  return le16(header) + payload;
}

std::string lzoCompress(const std::string& data) {
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  std::string packed(data.size() + data.size() / 16 + 64 + 3, '\0');
  lzo_uint packedSize = 0;
  if (lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       reinterpret_cast<unsigned char*>(packed.data()), &packedSize,
                       work.data()) != LZO_E_OK)
    throw std::runtime_error("lzo1x_1_compress failed");
  packed.resize(packedSize);
  return packed;
}

std::string storedStream(const std::string& data) {
  std::string stored;
  for (std::size_t at = 0; at < data.size(); at += 16384) {
    std::string chunk = data.substr(at, 16384);
    std::string packed = lzoCompress(chunk);
    // A chunk is stored packed when compression does not make it longer and raw otherwise; empty
    // data gives an empty stream.
    stored += packed.size() <= chunk.size() ? block(true, packed) : block(false, chunk);
  }
  return stored;
}

EntrySpec makeEntryFromStored(const std::string& name, const std::string& data,
                              const std::string& stored) {
  EntrySpec entry;
  entry.name = name;
  entry.fileSize = static_cast<std::uint32_t>(data.size());
  entry.storedSize = static_cast<std::uint32_t>(stored.size());
  entry.fileChecksum = referenceChecksum(data);
  entry.storedChecksum = referenceChecksum(stored);
  entry.stored = stored;
  return entry;
}

EntrySpec makeEntry(const std::string& name, const std::string& data) {
  return makeEntryFromStored(name, data, storedStream(data));
}

std::string entryBytes(const EntrySpec& entry) {
  // Fields sit at fixed offsets: FBEG at 0, headerSize 4, fileSize 8, storedSize 12, the two
  // checksums 16 and 20, the times 24 and 32, attributes 40, and the name from 44 to 304.
  std::string header = "FBEG" + le32(entry.headerSize) + le32(entry.fileSize) +
                       le32(entry.storedSize) + le32(entry.fileChecksum) +
                       le32(entry.storedChecksum) + le64(entry.lastWriteTime) +
                       le64(entry.creationTime) + le32(entry.attributes);
  std::string name = entry.name.substr(0, 260);
  // The name is cut or NUL-padded to 260 bytes; a 260-character name leaves no terminator inside
  // the field.
  name.resize(260, '\0');
  header += name;
  header.resize(512, '\0');
  // Written after the padding so a test can put a nonzero byte right after the name field.
  header[304] = entry.byte304;
  return header + entry.headerTail + entry.stored;
}

std::string archiveOf(const std::vector<EntrySpec>& entries) {
  std::string archive = archiveHeader();
  for (const auto& entry : entries) archive += entryBytes(entry);
  return archive;
}

FileStamp stampOf(const std::string& path) {
  PkfFile file;
  PkfFileInfo info;
  if (!file.openRead(path.c_str()) || !file.info(info))
    throw std::runtime_error("cannot stat " + path);
  return {info.attributes, info.creationTime, info.lastWriteTime};
}

bool isWritable(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void makeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

bool creationTimeIsKept() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Looks for wine_get_version in ntdll; finding it means Wine, and a missing ntdll counts as
  // Windows.
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return false;
#endif
}

std::size_t GuardedBytes::pageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

GuardedBytes::GuardedBytes(const std::string& bytes) : size_(bytes.size()) {
  const std::size_t page = pageSize();
  // Whole pages, at least one even for no bytes: 5000 bytes with 4096-byte pages map 8192.
  mapped_ = std::max<std::size_t>(1, (size_ + page - 1) / page) * page;
#ifdef _WIN32
  pages_ = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  pages_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages_ == MAP_FAILED) pages_ = nullptr;
#endif
  if (pages_ == nullptr) throw std::runtime_error("cannot allocate pages");
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(pages_));
}

GuardedBytes::~GuardedBytes() {
#ifdef _WIN32
  VirtualFree(pages_, 0, MEM_RELEASE);
#else
  munmap(pages_, mapped_);
#endif
}

std::pair<std::size_t, std::size_t> GuardedBytes::guard(std::size_t from, std::size_t to) {
  const std::size_t page = pageSize();
  // from rounds up and to rounds down after clamping to size, so only pages wholly inside the
  // range are guarded: with 4096-byte pages and 10000 bytes, guard(100, 10000) guards [4096,
  // 8192), leaving the partial last page readable.
  from = (from + page - 1) / page * page;
  to = std::max(from, std::min(to, size_) / page * page);
  if (from == to) return {from, to};
  char* first = static_cast<char*>(pages_) + from;
#ifdef _WIN32
  DWORD was = 0;
  const bool guarded = VirtualProtect(first, to - from, PAGE_NOACCESS, &was);
#else
  const bool guarded = mprotect(first, to - from, PROT_NONE) == 0;
#endif
  if (!guarded) throw std::runtime_error("cannot guard pages");
  return {from, to};
}
