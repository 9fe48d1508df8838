// Fixtures for the archive tests: scratch directories, files, and archives
// built byte by byte so that every field can be set to what a test needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pkf.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the fixture ends.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside this directory, as the module spells joined paths.
  std::string file(const std::string& name) const;
  std::string str() const { return path_.string(); }
  // Makes a subdirectory and returns its path.
  std::string subdir(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Names of the directory's entries, sorted.
std::vector<std::string> filesIn(const std::string& dir);
// The strings of a double-NUL list.
std::vector<std::string> listItems(const char* list);
// The double-NUL list of the given strings.
std::string doubleNul(const std::vector<std::string>& items);

// Deterministic test data: text-like (compressible) or noise (incompressible).
std::string textData(std::size_t size, unsigned seed = 1);
std::string noiseData(std::size_t size, unsigned seed = 1);

// The checksum one byte at a time, as the format defines it.
std::uint32_t referenceChecksum(const std::string& bytes);

std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);

// The archive header: magic, length, creation time, zero padding to length.
std::string archiveHeader(std::uint32_t length = 256);

// One block: header with the packed bit and length, then the payload.
std::string block(bool packed, const std::string& payload);
// One LZO1X-1 stream of data, made with the library directly.
std::string lzoCompress(const std::string& data);
// A file's stored stream as the writer makes it (LZO1X-1 with the library).
std::string storedStream(const std::string& data);

// An entry with every header field settable; made consistent by makeEntry.
struct EntrySpec {
  std::string name;
  std::uint32_t headerSize = 512;
  std::uint32_t fileSize = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t fileChecksum = 0;
  std::uint32_t storedChecksum = 0;
  std::uint64_t lastWriteTime = 0x01d9a1b2c3d4e5f0ULL;
  std::uint64_t creationTime = 0x01d8000000000000ULL;
  std::uint32_t attributes = 0x20;
  std::string stored;
  // Bytes after the first 512 of the header (headerSize - 512 of them).
  std::string headerTail;
  // Byte 304, which must be zero.
  char byte304 = 0;
};

EntrySpec makeEntry(const std::string& name, const std::string& data);
EntrySpec makeEntryFromStored(const std::string& name, const std::string& data,
                              const std::string& stored);
std::string entryBytes(const EntrySpec& entry);

// An archive of the given entries with a standard header.
std::string archiveOf(const std::vector<EntrySpec>& entries);

// Reads the full file time and attribute record of a file through the module's
// own file layer, as both platforms report it.
struct FileStamp {
  std::uint32_t attributes;
  std::uint64_t creationTime;
  std::uint64_t lastWriteTime;
};
FileStamp stampOf(const std::string& path);
bool isWritable(const std::string& path);
// Whether the file system keeps a creation time that can be set: Windows does;
// Linux does not, nor does Wine on a Linux file system.
bool creationTimeIsKept();
void makeReadOnly(const std::string& path);

// Bytes on pages of their own, some of which can be made unreadable: a read
// of those ends the test program, so a test shows that code never reads them.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  static std::size_t pageSize();
  const unsigned char* data() const { return static_cast<const unsigned char*>(pages_); }
  std::size_t size() const { return size_; }
  // Makes unreadable every page that lies wholly within [from, to): the
  // offsets of the first and past the last byte guarded (equal when none).
  std::pair<std::size_t, std::size_t> guard(std::size_t from, std::size_t to);

 private:
  void* pages_ = nullptr;
  std::size_t size_ = 0, mapped_ = 0;
};

// Error codes as each platform reports them.
inline constexpr unsigned fileNotFound = 2;
#ifdef _WIN32
inline constexpr unsigned pathNotFound = 3;
inline constexpr char separator = '\\';
#else
inline constexpr unsigned pathNotFound = 2;
inline constexpr char separator = '/';
#endif
