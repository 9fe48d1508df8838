// Reading archives in place: an archive is read from wherever its bytes lie
// (a window of a file, a block of memory, or the decoded bytes of an entry of
// another archive) without writing it out first. An installer reads its
// section archives inside the package this way, and expands each file
// straight into its destination.
//
// Every failure leaves an English message, in the words extraction uses,
// in the reader's message(); the streams stop at their first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pkf.h"
#include "pkf_file.h"
#include "pkf_format.h"

// Bytes read in order, with the means to move forward over some.
class PkfStream {
 public:
  virtual ~PkfStream() = default;
  // Reads until size bytes are in or the stream ends; got is the count.
  virtual bool read(void* data, std::size_t size, std::size_t& got) = 0;
  // Moves count bytes forward; false at a failure or when fewer remain
  // (pastEnd then tells which).
  virtual bool skip(std::uint64_t count) = 0;
  // Bytes consumed so far, and in all.
  virtual std::uint64_t position() const = 0;
  virtual std::uint64_t size() const = 0;
  bool pastEnd() const { return pastEnd_; }
  const char* message() const { return message_.c_str(); }

 protected:
  bool fail(std::string text) {
    message_ = std::move(text);
    return false;
  }
  bool failPastEnd(std::string text) {
    pastEnd_ = true;
    return fail(std::move(text));
  }

 private:
  std::string message_;
  bool pastEnd_ = false;
};

// The window [begin, begin + size) of an open file, named `name` in messages.
class PkfFileRange : public PkfStream {
 public:
  PkfFileRange(PkfFile& file, std::uint64_t begin, std::uint64_t size, std::string name);
  bool read(void* data, std::size_t size, std::size_t& got) override;
  bool skip(std::uint64_t count) override;
  std::uint64_t position() const override { return at_; }
  std::uint64_t size() const override { return size_; }
  // Every byte of the window passes through `watch` in order (to be hashed);
  // skipping then reads what it skips.
  void watchBytes(std::function<void(const void*, std::size_t)> watch) { watch_ = std::move(watch); }

 private:
  PkfFile& file_;
  std::uint64_t begin_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  std::string name_;
  std::function<void(const void*, std::size_t)> watch_;
};

// A block of memory, named `name` in messages.
class PkfMemoryRange : public PkfStream {
 public:
  PkfMemoryRange(const void* data, std::uint64_t size, std::string name);
  bool read(void* data, std::size_t size, std::size_t& got) override;
  bool skip(std::uint64_t count) override;
  std::uint64_t position() const override { return at_; }
  std::uint64_t size() const override { return size_; }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  std::string name_;
};

// The file bytes of one entry, decoded from its stored stream, which the
// source must be standing at. Both checksums are verified as the last block
// is decoded; a damaged entry fails there, before its end is handed out.
// `archiveName` and `fileName` name the archive and the file in messages.
class PkfEntryReader : public PkfStream {
 public:
  PkfEntryReader(PkfStream& source, const PkfEntry& entry, std::string archiveName, std::string fileName);
  bool read(void* data, std::size_t size, std::size_t& got) override;
  // Decodes and verifies what it skips.
  bool skip(std::uint64_t count) override;
  std::uint64_t position() const override { return produced_ - (bufferEnd_ - bufferAt_); }
  std::uint64_t size() const override { return entry_.fileSize; }
  // Called before each block is read.
  void onBlock(std::function<void()> tick) { tick_ = std::move(tick); }
  // Which checksums are verified (both unless told): bytes verified once
  // already, that nobody can have changed since, need not be summed again.
  void verify(bool stored, bool file) {
    checkStored_ = stored;
    checkFile_ = file;
  }
  // The next decoded block as a whole, for a caller that writes it on;
  // an empty block at the end.
  bool nextBlock(const unsigned char*& data, std::size_t& size);
  // Reads the stream to its end, verifying it.
  bool finish();

 private:
  bool decodeBlock();
  bool wrongFormat();
  PkfStream& source_;
  PkfEntry entry_;
  std::string archiveName_;
  std::string fileName_;
  std::function<void()> tick_;
  std::uint64_t storedCount_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t storedSum_ = 0;
  std::uint32_t fileSum_ = 0;
  bool done_ = false;
  bool checkStored_ = true;
  bool checkFile_ = true;
  unsigned char payload_[pkfBlockMax];
  unsigned char expanded_[pkfUnpackRoom];
  const unsigned char* buffer_ = nullptr;
  std::size_t bufferAt_ = 0;
  std::size_t bufferEnd_ = 0;
};

// An archive read from a stream in order: its header, then each entry's
// header, after which the caller either skips the entry's data or reads it
// through a PkfEntryReader on stream().
class PkfStreamArchive {
 public:
  PkfStreamArchive(PkfStream& stream, std::string archiveName);
  // Checks the archive header ("Wrong file format[7]" as extraction words it).
  bool open();
  // 1 with the next entry's header, -1 at the clean end, 0 on failure.
  int next(PkfEntry& entry);
  // Moves over the data of the entry just read, unverified.
  bool skipData(const PkfEntry& entry);
  // Reads the data of the entry just read, keeping nothing: the blocks'
  // lengths and the stored checksum are verified, which needs no
  // decompression (the file checksum is verified whenever it is expanded).
  bool verifyStored(const PkfEntry& entry);
  PkfStream& stream() { return stream_; }
  const char* archiveName() const { return name_.c_str(); }
  const char* message() const { return message_.c_str(); }
  // For a failure met by a reader of stream(): its message becomes ours.
  bool fail(const char* text);

 private:
  bool readFailed();
  PkfStream& stream_;
  std::string name_;
  std::string message_;
};

// Expands the entry just read from `archive`, verifying it, handing each
// decoded block to `write` (false: "Cannot write file" with the system's
// code, outPath named). `tick` is called before each block; `checkStored`
// false skips the stored checksum of bytes verified already (the file
// checksum is always verified). False with the archive's message on failure.
using PkfBlockWriter = std::function<bool(const unsigned char* data, std::size_t size)>;
bool pkfExpandEntry(PkfStreamArchive& archive, const PkfEntry& entry, const char* outPath,
                    const PkfBlockWriter& write, const std::function<void()>& tick = {}, bool checkStored = true);
