/*
 * Implements the raw file layer with POSIX and Linux calls, converting between Unix timestamps and
 * the FILETIME values the archive stores. Failures leave errno set for pkfLastError. The read-only
 * attribute has no open-time equivalent, so create only records it and finishAttributes removes
 * the write bits afterwards. info and pkfIsSameFile pack the device number the same way so their
 * volume values compare.
 */
#include "pkf_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

// FILETIME of the Unix epoch.
constexpr std::uint64_t epochFiletime = 116444736000000000ULL;
constexpr std::uint64_t ticksPerSecond = 10000000ULL;

std::uint64_t toFiletime(std::int64_t seconds, std::int64_t nanoseconds) {
  // Example: 1 second and 500 ns give 10000005 ticks past the epoch value.
  std::int64_t ticks = seconds * static_cast<std::int64_t>(ticksPerSecond) + nanoseconds / 100;
  return epochFiletime + static_cast<std::uint64_t>(ticks);
}

timespec fromFiletime(std::uint64_t filetime) {
  // Unsigned arithmetic first: any u64 from an archive converts without overflow.
  auto seconds = static_cast<std::int64_t>(filetime / ticksPerSecond) -
                 static_cast<std::int64_t>(epochFiletime / ticksPerSecond);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds);
  // The remainder is never negative, so times before the epoch still yield tv_nsec in range. Epoch
  // plus 15000000 ticks gives 1 s and 500000000 ns.
  result.tv_nsec = static_cast<long>((filetime % ticksPerSecond) * 100);
  return result;
}

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

bool PkfFile::openRaw(const char* path, bool /*othersMayWrite*/) {
  close();
  // othersMayWrite has no POSIX counterpart. O_CLOEXEC keeps the descriptor out of programs
  // started by exec.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool PkfFile::create(const char* path, std::uint32_t attributes, PkfLinks links) {
  close();
  // Created files are read without the buffer.
  ahead_.reset();
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
  if (links == PkfLinks::refuse) flags |= O_NOFOLLOW;
  int fd = ::open(path, flags, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  attributes_ = attributes;
  return true;
}

bool PkfFile::readRaw(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (got < size) {
    // Loops because read may return fewer bytes than asked. EINTR restarts the call, and 0 means
    // end of file.
    ssize_t n = ::read(fdOf(handle_), bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool PkfFile::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fdOf(handle_), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PkfFile::seekRaw(std::uint64_t offset) {
  // off_t is signed, so larger offsets would turn negative.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fdOf(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool PkfFile::tellRaw(std::uint64_t& offset) {
  off_t at = ::lseek(fdOf(handle_), 0, SEEK_CUR);
  if (at < 0) return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool PkfFile::info(PkfFileInfo& result) {
  struct statx st {};
  if (::statx(fdOf(handle_), "", AT_EMPTY_PATH,
              STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_INO,
              &st) != 0)
    return false;
  result.attributes = pkfAttrArchive;
  // Only the owner write bit decides read-only; the archive bit is always set.
  if ((st.stx_mode & S_IWUSR) == 0) result.attributes |= pkfAttrReadOnly;
  result.lastWriteTime = toFiletime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  // Without a birth time the modification time stands in for creation.
  result.creationTime = (st.stx_mask & STATX_BTIME)
                            ? toFiletime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                            : result.lastWriteTime;
  result.size = st.stx_size;
  // Major goes in the high 32 bits and minor in the low; pkfIsSameFile packs them identically.
  result.volume = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  result.index = st.stx_ino;
  return true;
}

bool PkfFile::setTimes(std::uint64_t /*creationTime*/, std::uint64_t lastWriteTime) {
  // Linux keeps no settable creation time.
  timespec times[2] = {};
  // times[0] is the access time; UTIME_OMIT leaves it unchanged.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = fromFiletime(lastWriteTime);
  return ::futimens(fdOf(handle_), times) == 0;
}

bool PkfFile::finishAttributes() {
  if ((attributes_ & pkfAttrReadOnly) == 0) return true;
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return false;
  // Clears every write bit and keeps the rest of the mode; the open descriptor stays writable.
  return ::fchmod(fdOf(handle_), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool PkfFile::close() {
  if (!isOpen()) return true;
  // The handle is invalidated before closing, so a failed close is not retried and a second close
  // returns true.
  int fd = fdOf(std::exchange(handle_, invalidHandle));
  return ::close(fd) == 0;
}

unsigned pkfLastError() { return static_cast<unsigned>(errno); }

bool pkfIsSameFile(PkfFile& file, const char* path) {
  struct stat named {};
  PkfFileInfo open;
  // lstat does not follow a link, so a symbolic link to the open file compares unequal.
  if (::lstat(path, &named) != 0 || !file.info(open)) return false;
  return open.index == named.st_ino &&
         open.volume == ((static_cast<std::uint64_t>(major(named.st_dev)) << 32) | minor(named.st_dev));
}

bool pkfFileExists(const char* path) { return ::access(path, F_OK) == 0; }

bool pkfDeleteFile(const char* path) { return ::unlink(path) == 0; }

std::uint64_t pkfSystemTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return toFiletime(now.tv_sec, now.tv_nsec);
}
