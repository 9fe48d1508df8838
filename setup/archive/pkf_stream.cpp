/*
 * Implements the stream readers: a window of a file, a block of memory, a decoder that turns one
 * archive entry's stored blocks into file bytes, and an archive walker that reads headers in
 * order. Control runs from PkfStreamArchive::next() to skipData(), verifyStored(), or a
 * PkfEntryReader over the same stream, which pulls blocks through decodeBlock(). Each block is a
 * two-byte little-endian header, whose second byte's top bit marks a packed payload, followed by
 * the payload. Counts and checksums are checked as blocks arrive and settled at the last one.
 */
#include "pkf_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pkf_block.h"
#include "pkf_name.h"

namespace {

// Text longer than 1023 bytes is cut, since vsnprintf stops within the buffer and terminates it.
std::string format(const char* pattern, ...) {
  char text[1024];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

}  // namespace

PkfFileRange::PkfFileRange(PkfFile& file, std::uint64_t begin, std::uint64_t size, std::string name)
    : file_(file), begin_(begin), size_(size), name_(std::move(name)) {}

bool PkfFileRange::read(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  // at_ never passes size_, so left cannot wrap; a request beyond the window is shortened to what
  // remains.
  const std::uint64_t left = size_ - at_;
  if (size > left) size = static_cast<std::size_t>(left);
  if (size == 0) return true;
  // Placed on every read: other ranges of the same file may have moved it.
  if (!file_.seek(begin_ + at_) || !file_.read(data, size, got))
    return fail(format("Cannot read file %s (%u)", name_.c_str(), pkfLastError()));
  // Watched bytes are exactly those delivered, in order, so a hash over them covers the window.
  if (watch_) watch_(data, got);
  at_ += got;
  return true;
}

bool PkfFileRange::skip(std::uint64_t count) {
  if (count > size_ - at_) return failPastEnd(format("Wrong file format[6] (%s)", name_.c_str()));
  if (!watch_) {
    at_ += count;
    return true;
  }
  // With a watcher, skipped bytes must still pass through it, so they are read in 4096-byte
  // pieces; e.g. skipping 10000 reads 4096, 4096, 1808.
  unsigned char scratch[4096];
  while (count > 0) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
    if (!read(scratch, want, got)) return false;
    // A short read inside the window means the file is shorter than the window claims.
    if (got != want) return failPastEnd(format("Wrong file format[6] (%s)", name_.c_str()));
    count -= got;
  }
  return true;
}

PkfMemoryRange::PkfMemoryRange(const void* data, std::uint64_t size, std::string name)
    : data_(static_cast<const unsigned char*>(data)), size_(size), name_(std::move(name)) {}

bool PkfMemoryRange::read(void* data, std::size_t size, std::size_t& got) {
  const std::uint64_t left = size_ - at_;
  // Returns fewer bytes only at the end of the block; it cannot fail.
  got = size > left ? static_cast<std::size_t>(left) : size;
  std::memcpy(data, data_ + at_, got);
  at_ += got;
  return true;
}

bool PkfMemoryRange::skip(std::uint64_t count) {
  if (count > size_ - at_) return failPastEnd(format("Wrong file format[6] (%s)", name_.c_str()));
  at_ += count;
  return true;
}

PkfEntryReader::PkfEntryReader(PkfStream& source, const PkfEntry& entry, std::string archiveName,
                               std::string fileName)
    : source_(source), entry_(entry), archiveName_(std::move(archiveName)), fileName_(std::move(fileName)) {}

// Marks the entry finished so later calls stop instead of decoding past damage.
bool PkfEntryReader::wrongFormat() {
  done_ = true;
  return fail(format("Wrong file format[6] (%s)", archiveName_.c_str()));
}

bool PkfEntryReader::decodeBlock() {
  // Emptied first so a failing decode never leaves stale bytes to hand out.
  bufferAt_ = bufferEnd_ = 0;
  // An empty entry has no blocks and goes straight to the final checks.
  if (entry_.fileSize != 0) {
    if (tick_) tick_();
    auto readFully = [&](void* data, std::size_t size) {
      std::size_t got = 0;
      if (!source_.read(data, size, got)) {
        done_ = true;
        return fail(source_.message());
      }
      // A block cut short is a format error, not a clean end.
      return got == size || wrongFormat();
    };
    unsigned char header[2];
    if (!readFully(header, sizeof header)) return false;
    const std::size_t length = (header[0] | header[1] << 8) & pkfBlockLengthMask;
    const bool packed = (header[1] & 0x80) != 0;
    if (length > pkfBlockMax) return wrongFormat();
    if (!readFully(payload_, length)) return false;
    // Both header bytes count towards storedSize; e.g. a 1000-byte payload adds 1002, and passing
    // storedSize at any block is refused at once.
    storedCount_ += length + 2;
    if (storedCount_ > entry_.storedSize) return wrongFormat();
    if (checkStored_) {
      // The stored checksum covers each block's header and payload as read; the file checksum
      // covers the decoded bytes.
      storedSum_ = pkfChecksum(storedSum_, header, sizeof header);
      storedSum_ = pkfChecksum(storedSum_, payload_, length);
    }
    std::size_t dataSize = length;
    buffer_ = payload_;
    if (packed) {
      if (!pkfUnpack(payload_, length, expanded_, dataSize)) return wrongFormat();
      buffer_ = expanded_;
    }
    produced_ += dataSize;
    // Never hand out more than the entry declares: the result would fail anyway.
    if (produced_ > entry_.fileSize) return wrongFormat();
    if (checkFile_) fileSum_ = pkfChecksum(fileSum_, buffer_, dataSize);
    bufferEnd_ = dataSize;
    // Ends only when exactly storedSize bytes are consumed; until then the block just decoded is
    // handed out.
    if (storedCount_ != entry_.storedSize) return true;
  }
  // The last block (or none): nothing of a damaged entry reaches its end.
  done_ = true;
  if (produced_ != entry_.fileSize || storedCount_ != entry_.storedSize) return wrongFormat();
  if ((checkStored_ && storedSum_ != entry_.storedChecksum) || (checkFile_ && fileSum_ != entry_.fileChecksum))
    return fail(format("Wrong file (%s) checksum  CC(%X,%X) NC(%X,%X)", fileName_.c_str(), storedSum_,
                       entry_.storedChecksum, fileSum_, entry_.fileChecksum));
  return true;
}

bool PkfEntryReader::nextBlock(const unsigned char*& data, std::size_t& size) {
  // A block may decode to nothing; only the end hands out an empty one.
  while (bufferAt_ == bufferEnd_) {
    if (done_) {
      size = 0;
      // At the end, success only if no failure message was set.
      return *message() == '\0';
    }
    if (!decodeBlock()) return false;
  }
  data = buffer_ + bufferAt_;
  size = bufferEnd_ - bufferAt_;
  // The whole block is handed out at once, so the next call decodes another.
  bufferAt_ = bufferEnd_;
  return true;
}

bool PkfEntryReader::read(void* data, std::size_t size, std::size_t& got) {
  auto* out = static_cast<unsigned char*>(data);
  got = 0;
  while (got < size) {
    if (bufferAt_ == bufferEnd_) {
      // At the end, a short count rather than a failure tells the caller the entry is done.
      if (done_) break;
      if (!decodeBlock()) return false;
      continue;
    }
    const std::size_t take = std::min(size - got, bufferEnd_ - bufferAt_);
    std::memcpy(out + got, buffer_ + bufferAt_, take);
    bufferAt_ += take;
    got += take;
  }
  return *message() == '\0';
}

bool PkfEntryReader::skip(std::uint64_t count) {
  while (count > 0) {
    if (bufferAt_ == bufferEnd_) {
      // Skipping past the declared file size is a format error, marked as past the end.
      if (done_) return failPastEnd(format("Wrong file format[6] (%s)", archiveName_.c_str()));
      if (!decodeBlock()) return false;
      continue;
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, bufferEnd_ - bufferAt_));
    bufferAt_ += take;
    count -= take;
  }
  return true;
}

bool PkfEntryReader::finish() {
  // Decoding the rest is what verifies the counts and checksums.
  while (!done_)
    if (!decodeBlock()) return false;
  bufferAt_ = bufferEnd_;
  return *message() == '\0';
}

PkfStreamArchive::PkfStreamArchive(PkfStream& stream, std::string archiveName)
    : stream_(stream), name_(std::move(archiveName)) {}

bool PkfStreamArchive::fail(const char* text) {
  message_ = text;
  return false;
}

bool PkfStreamArchive::readFailed() { return fail(stream_.message()); }

bool PkfStreamArchive::open() {
  unsigned char header[pkfHeaderMax];
  std::size_t got = 0;
  if (!stream_.read(header, pkfHeaderMin, got)) return readFailed();
  const std::uint32_t length = got == pkfHeaderMin ? pkfGet32(&header[4]) : 0;
  if (got < pkfHeaderMin || !pkfHasMagic(header, pkfArchiveMagic) || length < pkfHeaderMin ||
      length > pkfHeaderMax)
    return fail(format("Wrong file format[7] (%s)", name_.c_str()).c_str());
  // Read on rather than back: a stream goes one way only.
  if (!stream_.read(header + pkfHeaderMin, length - pkfHeaderMin, got)) return readFailed();
  if (got < length - pkfHeaderMin) return fail(format("Wrong file format[7] (%s)", name_.c_str()).c_str());
  return true;
}

int PkfStreamArchive::next(PkfEntry& entry) {
  PkfEntryBytes bytes{};
  std::size_t got = 0;
  if (!stream_.read(bytes.data(), bytes.size(), got)) return readFailed();
  // No bytes at an entry boundary is the clean end of the archive; a partial header is damage.
  if (got == 0) return -1;
  if (got < bytes.size() || !pkfHasMagic(bytes.data(), pkfEntryMagic))
    return fail(format("Wrong file format[5] (%s)", name_.c_str()).c_str());
  entry = pkfDecodeEntry(bytes);
  // headerSize comes from the entry and must cover the fixed part; any extra bytes are skipped
  // unread.
  if (entry.headerSize < pkfEntrySize) return fail(format("Wrong file format[6] (%s)", name_.c_str()).c_str());
  if (!stream_.skip(entry.headerSize - pkfEntrySize))
    return stream_.pastEnd() ? fail(format("Wrong file format[6] (%s)", name_.c_str()).c_str()) : readFailed();
  // A name that fills its field without a terminating zero is refused.
  if (bytes[pkfEntryNameEnd] != 0) return fail("Too long filename found");
  if (!pkfIsSafeName(entry.name)) return fail(format("Wrong filename found (%s)", name_.c_str()).c_str());
  return 1;
}

bool PkfStreamArchive::skipData(const PkfEntry& entry) {
  if (stream_.skip(entry.storedSize)) return true;
  return stream_.pastEnd() ? fail(format("Wrong file format[6] (%s)", name_.c_str()).c_str()) : readFailed();
}

bool PkfStreamArchive::verifyStored(const PkfEntry& entry) {
  // Built once, since every format failure below carries the same text.
  const std::string wrong = format("Wrong file format[6] (%s)", name_.c_str());
  unsigned char payload[pkfBlockMax];
  std::uint64_t storedCount = 0;
  std::uint32_t storedSum = 0;
  auto readFully = [&](void* data, std::size_t size) {
    std::size_t got = 0;
    if (!stream_.read(data, size, got)) return readFailed();
    return got == size || fail(wrong.c_str());
  };
  while (storedCount < entry.storedSize) {
    unsigned char header[2];
    if (!readFully(header, sizeof header)) return false;
    const std::size_t length = (header[0] | header[1] << 8) & pkfBlockLengthMask;
    if (length > pkfBlockMax) return fail(wrong.c_str());
    if (!readFully(payload, length)) return false;
    storedCount += length + 2;
    if (storedCount > entry.storedSize) return fail(wrong.c_str());
    storedSum = pkfChecksum(storedSum, header, sizeof header);
    storedSum = pkfChecksum(storedSum, payload, length);
  }
  // An empty file has no block, so no stored byte either.
  if ((entry.fileSize == 0) != (entry.storedSize == 0)) return fail(wrong.c_str());
  if (storedSum != entry.storedChecksum)
    return fail(format("Wrong file (%s) checksum  CC(%X,%X)", entry.name, storedSum, entry.storedChecksum).c_str());
  return true;
}

bool pkfExpandEntry(PkfStreamArchive& archive, const PkfEntry& entry, const char* outPath,
                    const PkfBlockWriter& write, const std::function<void()>& tick, bool checkStored) {
  PkfEntryReader reader(archive.stream(), entry, archive.archiveName(), outPath);
  if (tick) reader.onBlock(tick);
  reader.verify(checkStored, true);
  for (;;) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // A reader failure becomes the archive's message, so callers look in one place.
    if (!reader.nextBlock(data, size)) return archive.fail(reader.message());
    // The empty block marks the verified end.
    if (size == 0) return true;
    if (!write(data, size)) return archive.fail(format("Cannot write file %s (%u)", outPath, pkfLastError()).c_str());
  }
}
