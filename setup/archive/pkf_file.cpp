/*
 * Layers a read-ahead buffer over the platform calls. With the buffer present (after openRead),
 * read, seek and tell are served from it. They call the raw layer only when the buffer runs dry or
 * a target lies outside it. Without the buffer (after openShared or create), each call goes
 * straight through.
 */
#include "pkf_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

PkfFile::~PkfFile() { close(); }

// Taking the handle leaves other invalid, so its destructor closes nothing.
PkfFile::PkfFile(PkfFile&& other) noexcept
    : handle_(std::exchange(other.handle_, invalidHandle)),
      attributes_(other.attributes_),
      ahead_(std::move(other.ahead_)),
      aheadAt_(other.aheadAt_),
      aheadEnd_(other.aheadEnd_),
      rawAt_(other.rawAt_) {}

PkfFile& PkfFile::operator=(PkfFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalidHandle);
    attributes_ = other.attributes_;
    ahead_ = std::move(other.ahead_);
    aheadAt_ = other.aheadAt_;
    aheadEnd_ = other.aheadEnd_;
    rawAt_ = other.rawAt_;
  }
  return *this;
}

bool PkfFile::openRead(const char* path) {
  if (!openRaw(path, false)) return false;
  // The buffer is allocated once and reused across reopens. Its contents need no initialising
  // because aheadEnd_ is reset to 0.
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<unsigned char[]>(readAhead);
  aheadAt_ = aheadEnd_ = 0;
  rawAt_ = 0;
  return true;
}

// Sources are read in whole chunks already; a buffer would only add copying.
bool PkfFile::openShared(const char* path) {
  ahead_.reset();
  return openRaw(path, true);
}

bool PkfFile::read(void* data, std::size_t size, std::size_t& got) {
  if (!ahead_) return readRaw(data, size, got);
  auto* out = static_cast<unsigned char*>(data);
  got = 0;
  while (got < size) {
    if (aheadAt_ == aheadEnd_) {
      std::size_t n = 0;
      // This is only reached with the buffer drained, so going around it loses no bytes.
      if (size - got >= readAhead) {
        // Large reads go straight to the caller.
        if (!readRaw(out + got, size - got, n)) return false;
        rawAt_ += n;
        got += n;
        return true;
      }
      if (!readRaw(ahead_.get(), readAhead, n)) return false;
      rawAt_ += n;
      aheadAt_ = 0;
      aheadEnd_ = n;
      // End of file: got stays below size.
      if (n == 0) break;
    }
    std::size_t take = std::min(size - got, aheadEnd_ - aheadAt_);
    std::memcpy(out + got, ahead_.get() + aheadAt_, take);
    aheadAt_ += take;
    got += take;
  }
  return true;
}

bool PkfFile::seek(std::uint64_t offset) {
  if (!ahead_) return seekRaw(offset);
  std::uint64_t bufferedFrom = rawAt_ - aheadEnd_;
  // A target inside the buffered window moves aheadAt_ without a system call. For example, after
  // filling 65536 bytes from 0, seek(100) sets aheadAt_ to 100.
  if (offset >= bufferedFrom && offset <= rawAt_) {
    aheadAt_ = static_cast<std::size_t>(offset - bufferedFrom);
    return true;
  }
  if (!seekRaw(offset)) return false;
  rawAt_ = offset;
  aheadAt_ = aheadEnd_ = 0;
  return true;
}

bool PkfFile::tell(std::uint64_t& offset) {
  if (!ahead_) return tellRaw(offset);
  // Example: rawAt_ 65536, aheadEnd_ 65536 and aheadAt_ 100 give 65536 - 65436 = 100.
  offset = rawAt_ - (aheadEnd_ - aheadAt_);
  return true;
}
