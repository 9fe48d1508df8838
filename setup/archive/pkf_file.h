// The archive's own thin file layer: Win32 file calls on Windows, POSIX calls
// elsewhere. Every failing call leaves its code in pkfLastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Windows attribute bits the archive records.
inline constexpr std::uint32_t pkfAttrReadOnly = 0x01;
inline constexpr std::uint32_t pkfAttrArchive = 0x20;

// Times are Windows FILETIME values (100 ns units since 1601-01-01 UTC).
struct PkfFileInfo {
  std::uint32_t attributes = 0;
  std::uint64_t creationTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t size = 0;
  // Together they name the file on its machine.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Whether creating a file may go through a symbolic link standing at its name.
enum class PkfLinks { follow, refuse };

// Owns one open file; closed when it goes out of scope.
class PkfFile {
 public:
  PkfFile() = default;
  ~PkfFile();
  PkfFile(const PkfFile&) = delete;
  PkfFile& operator=(const PkfFile&) = delete;
  PkfFile(PkfFile&& other) noexcept;
  PkfFile& operator=(PkfFile&& other) noexcept;

  // Existing file, read access, others may read. Reads go through a
  // read-ahead buffer, so that the many small reads of an archive's block
  // headers and payloads cost few system calls.
  bool openRead(const char* path);
  // Existing file, read access, others may read and write.
  bool openShared(const char* path);
  // New or truncated file, read and write access, others may read. The
  // read-only bit takes effect on the name only, never on this handle.
  bool create(const char* path, std::uint32_t attributes, PkfLinks links = PkfLinks::follow);

  bool isOpen() const { return handle_ != invalidHandle; }

  // Reads until size bytes are in or the file ends; got is the count read.
  bool read(void* data, std::size_t size, std::size_t& got);
  bool write(const void* data, std::size_t size);
  bool seek(std::uint64_t offset);
  bool tell(std::uint64_t& offset);
  bool info(PkfFileInfo& result);
  // Sets creation and last-write times; the last-access time is kept.
  bool setTimes(std::uint64_t creationTime, std::uint64_t lastWriteTime);
  // Makes a file created with the read-only bit unwritable by name.
  bool finishAttributes();
  bool close();

 private:
  static constexpr std::intptr_t invalidHandle = -1;
  static constexpr std::size_t readAhead = 65536;

  // The platform's calls, without the read-ahead buffer.
  bool openRaw(const char* path, bool othersMayWrite);
  bool readRaw(void* data, std::size_t size, std::size_t& got);
  bool seekRaw(std::uint64_t offset);
  bool tellRaw(std::uint64_t& offset);

  std::intptr_t handle_ = invalidHandle;
  std::uint32_t attributes_ = 0;
  // Read-ahead: ahead_[aheadAt_, aheadEnd_) are the bytes that follow the
  // reader's position; rawAt_ is the file offset just after them.
  std::unique_ptr<unsigned char[]> ahead_;
  std::size_t aheadAt_ = 0;
  std::size_t aheadEnd_ = 0;
  std::uint64_t rawAt_ = 0;
};

// The last system error code: GetLastError() on Windows, errno elsewhere.
unsigned pkfLastError();
// Whether path names the file that is open in file (false when path does not exist).
bool pkfIsSameFile(PkfFile& file, const char* path);
bool pkfFileExists(const char* path);
// Deletes a file, read-only or not.
bool pkfDeleteFile(const char* path);
// The current system time as FILETIME.
std::uint64_t pkfSystemTime();

// Path separator the platform uses, and whether c separates path components.
#ifdef _WIN32
inline constexpr char pkfPathSeparator = '\\';
inline constexpr bool pkfIsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
#else
inline constexpr char pkfPathSeparator = '/';
inline constexpr bool pkfIsPathSeparator(char c) { return c == '/'; }
#endif
