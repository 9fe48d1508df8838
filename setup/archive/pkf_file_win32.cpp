/*
 * Implements the raw file layer with Win32 calls. FILETIME values pass through unchanged, only
 * split into or joined from their two 32-bit halves. Failures leave GetLastError set for
 * pkfLastError; where a call fails without setting it, the code sets a code itself. Attributes,
 * read-only included, are applied when create opens the file, so finishAttributes has nothing left
 * to do.
 */
#include "pkf_file.h"

#include <utility>
#include <windows.h>

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::uint64_t fromFiletime(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME toFiletime(std::uint64_t time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

// Only plain attribute bits reach CreateFile: the flag bits of its argument
// (overlapped, no buffering, delete on close...) would change how the handle
// behaves, and an archive is input from outside.
constexpr DWORD creatableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool openExisting(std::intptr_t& handle, const char* path, DWORD share) {
  // FILE_FLAG_SEQUENTIAL_SCAN hints that reads go mostly front to back.
  HANDLE h = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle = reinterpret_cast<std::intptr_t>(h);
  return true;
}

}  // namespace

bool PkfFile::openRaw(const char* path, bool othersMayWrite) {
  close();
  DWORD share = FILE_SHARE_READ | (othersMayWrite ? FILE_SHARE_WRITE : 0);
  return openExisting(handle_, path, share);
}

bool PkfFile::create(const char* path, std::uint32_t attributes, PkfLinks /*links*/) {
  close();
  ahead_.reset();
  DWORD attrs = attributes & creatableAttributes;
  // CreateFile needs some attribute, so with none requested NORMAL stands in. Example: 0x21 keeps
  // read-only and archive.
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  // The read-only attribute binds the name only, since this handle is opened with GENERIC_WRITE.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, attrs, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  attributes_ = attributes;
  return true;
}

bool PkfFile::readRaw(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(handleOf(handle_), bytes + got, static_cast<DWORD>(size - got), &n, nullptr))
      return false;
    // A successful read of 0 bytes means end of file.
    if (n == 0) break;
    got += n;
  }
  return true;
}

bool PkfFile::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(handleOf(handle_), bytes, static_cast<DWORD>(size), &n, nullptr)) return false;
    // Without this, a write that makes no progress yet reports success would spin forever and
    // leave no error code.
    if (n == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += n;
    size -= n;
  }
  return true;
}

bool PkfFile::seekRaw(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  // Offsets above the LONGLONG maximum wrap negative and are refused.
  if (to.QuadPart < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  return SetFilePointerEx(handleOf(handle_), to, nullptr, FILE_BEGIN) != 0;
}

bool PkfFile::tellRaw(std::uint64_t& offset) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  // Moving by zero from the current position reports the position without changing it.
  if (!SetFilePointerEx(handleOf(handle_), zero, &at, FILE_CURRENT)) return false;
  offset = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

bool PkfFile::info(PkfFileInfo& result) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (!GetFileInformationByHandle(handleOf(handle_), &fi)) return false;
  result.attributes = fi.dwFileAttributes;
  result.creationTime = fromFiletime(fi.ftCreationTime);
  result.lastWriteTime = fromFiletime(fi.ftLastWriteTime);
  result.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
  // This is a 32-bit serial number; together with the 64-bit index it identifies the file.
  result.volume = fi.dwVolumeSerialNumber;
  result.index = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  return true;
}

bool PkfFile::setTimes(std::uint64_t creationTime, std::uint64_t lastWriteTime) {
  FILETIME created = toFiletime(creationTime);
  FILETIME written = toFiletime(lastWriteTime);
  // The null access-time argument keeps the last-access time.
  return SetFileTime(handleOf(handle_), &created, nullptr, &written) != 0;
}

// Attributes were already applied at creation.
bool PkfFile::finishAttributes() { return true; }

bool PkfFile::close() {
  if (!isOpen()) return true;
  // The handle is invalidated first, so a failed CloseHandle is never repeated.
  return CloseHandle(handleOf(std::exchange(handle_, invalidHandle))) != 0;
}

unsigned pkfLastError() { return static_cast<unsigned>(GetLastError()); }

bool pkfIsSameFile(PkfFile& file, const char* path) {
  PkfFile named;
  PkfFileInfo a;
  PkfFileInfo b;
  // The second open shares write access because file may hold a writable handle, which a share
  // mode without write would refuse. named closes on return, and a path that cannot be opened
  // gives false.
  return named.openShared(path) && named.info(a) && file.info(b) && a.volume == b.volume &&
         a.index == b.index;
}

bool pkfFileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool pkfDeleteFile(const char* path) {
  // DeleteFile refuses read-only files.
  DWORD attrs = GetFileAttributesA(path);
  // A failure to clear the bit is left for DeleteFileA to report.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesA(path, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return DeleteFileA(path) != 0;
}

std::uint64_t pkfSystemTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return fromFiletime(now);
}
