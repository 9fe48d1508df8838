/*
 * Lists entry names by walking the archive one entry at a time. pkfListNext reads a header,
 * validates it, and skips any extra header bytes and the stored payload. pkfList collects the
 * names into a double-NUL list.
 */
#include <cstring>
#include <new>
#include <string>

#include "pkf.h"
#include "pkf_file.h"
#include "pkf_format.h"
#include "pkf_message.h"
#include "pkf_name.h"
#include "pkf_read.h"
#include "pkf_names.h"

int pkfListNext(const char* archivePath, PkfFile& archive, char (&name)[pkfNameMax + 1],
                char* msg, std::size_t msgSize) {
  PkfEntryBytes bytes{};
  std::size_t got = 0;
  bool readOk = archive.read(bytes.data(), bytes.size(), got);
  // Zero bytes at an entry boundary is the normal end, reported as -1. The function returns 1 for
  // a name and 0 with a message on any error.
  if (readOk && got == 0) return -1;
  if (!readOk || got < bytes.size() || !pkfHasMagic(bytes.data(), pkfEntryMagic) ||
      pkfGet32(&bytes[4]) < pkfEntrySize) {
    pkfMessage(msg, msgSize, "Wrong file format[4] (%s)", archivePath);
    return 0;
  }
  PkfEntry entry = pkfDecodeEntry(bytes);
  auto skip = [&](std::uint64_t count) {
    switch (pkfSkip(archive, count)) {
      case PkfSkip::done:
        return true;
      case PkfSkip::failed:
        pkfMessage(msg, msgSize, "Error reading file %s (%u)", archivePath, pkfLastError());
        return false;
      case PkfSkip::pastEnd:
        break;
    }
    pkfMessage(msg, msgSize, "Wrong file format[4] (%s)", archivePath);
    return false;
  };
  // Example: a header size of 520 skips the 8 bytes beyond the decoded 512.
  if (!skip(entry.headerSize - pkfEntrySize)) return 0;
  if (bytes[pkfEntryNameEnd] != 0) {
    pkfMessage(msg, msgSize, "Too long filename found");
    return 0;
  }
  // Listing refuses what extraction refuses; an empty name would also end a
  // double-NUL list early.
  if (!pkfIsSafeName(entry.name)) {
    pkfMessage(msg, msgSize, "Wrong filename found (%s)", archivePath);
    return 0;
  }
  if (!skip(entry.storedSize)) return 0;
  std::memcpy(name, entry.name, sizeof name);
  return 1;
}

PkfNameList pkfList(const char* archivePath, char* msg, std::size_t msgSize) {
  PkfFile archive;
  if (!pkfOpenArchive(archivePath, archive, PkfOpenFor::listing, msg, msgSize)) return nullptr;
  try {
    PkfNamesBuilder names;
    for (;;) {
      char name[pkfNameMax + 1];
      int rc = pkfListNext(archivePath, archive, name, msg, msgSize);
      if (rc == 0) return nullptr;
      if (rc < 0) break;
      names.add(name);
    }
    // An archive with no entries yields a list holding only the terminating NUL.
    return names.release();
  } catch (const std::bad_alloc&) {
    pkfMessage(msg, msgSize, "Not enough memory (%s)", archivePath);
    return nullptr;
  }
}
