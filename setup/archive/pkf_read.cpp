/*
 * Opens an archive and checks its header in two reads: first a fixed minimum holding the magic and
 * the full length, then, after rewinding, the whole header of that length. This leaves the file
 * just past the header. Also skips bytes without passing the file's end.
 */
#include "pkf_read.h"

#include <array>

#include "pkf_format.h"
#include "pkf_message.h"

namespace {

// Always false, so callers return it directly.
bool wrongFormat(const char* archivePath, PkfOpenFor purpose, char* msg, std::size_t msgSize) {
  if (purpose == PkfOpenFor::extracting)
    pkfMessage(msg, msgSize, "Wrong file format[7] (%s)", archivePath);
  else
    pkfMessage(msg, msgSize, "Wrong file format[8] (%s)", archivePath);
  return false;
}

}  // namespace

bool pkfOpenArchive(const char* archivePath, PkfFile& archive, PkfOpenFor purpose, char* msg,
                    std::size_t msgSize) {
  if (!archive.openRead(archivePath)) {
    pkfMessage(msg, msgSize, "Cannot open file %s (%u)", archivePath, pkfLastError());
    return false;
  }
  std::array<unsigned char, pkfHeaderMax> header{};
  std::size_t got = 0;
  if (!archive.read(header.data(), pkfHeaderMin, got)) {
    pkfMessage(msg, msgSize, "Error reading file %s (%u)", archivePath, pkfLastError());
    return false;
  }
  // The length field is read only from a complete minimum header; a short read gives 0, which
  // fails the range check.
  std::uint32_t length = got == pkfHeaderMin ? pkfGet32(&header[4]) : 0;
  if (got < pkfHeaderMin || !pkfHasMagic(header.data(), pkfArchiveMagic) ||
      length < pkfHeaderMin || length > pkfHeaderMax)
    return wrongFormat(archivePath, purpose, msg, msgSize);
  if (!archive.seek(0) || !archive.read(header.data(), length, got)) {
    pkfMessage(msg, msgSize, "Error reading file %s (%u)", archivePath, pkfLastError());
    return false;
  }
  if (got < length) return wrongFormat(archivePath, purpose, msg, msgSize);
  return true;
}

PkfSkip pkfSkip(PkfFile& file, std::uint64_t count) {
  if (count == 0) return PkfSkip::done;
  std::uint64_t at = 0;
  PkfFileInfo info;
  if (!file.tell(at) || !file.info(info)) return PkfSkip::failed;
  // Written as at > size - count so the sum cannot overflow; e.g. size 100, at 90, count 20 is
  // refused.
  if (count > info.size || at > info.size - count) return PkfSkip::pastEnd;
  return file.seek(at + count) ? PkfSkip::done : PkfSkip::failed;
}
