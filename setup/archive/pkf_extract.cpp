/*
 * Extracts entries. pkfExtractFile reads one entry header at the archive's current offset and
 * checks its magic, header size, name terminator and name. It joins the name to the destination
 * and streams the entry's blocks into a new output, which it keeps only when fully written and
 * closed. pkfExtractAll calls it until the clean end and records each output in ExtractedFiles.
 * Unless that list is handed out, its destructor deletes every recorded file, so a failure part
 * way leaves nothing this call extracted behind.
 */
#include <cstring>
#include <new>
#include <string>

#include "pkf.h"
#include "pkf_stream.h"
#include "pkf_file.h"
#include "pkf_format.h"
#include "pkf_message.h"
#include "pkf_name.h"
#include "pkf_pending.h"
#include "pkf_read.h"
#include "pkf_names.h"

namespace {

// Destinations of this length or more cannot take a name.
constexpr std::size_t destinationLimit = 779;

// A failed tell only skips that report.
void reportProgress(PkfFile& archive, PkfProgressFn progress, void* progressData) {
  std::uint64_t offset = 0;
  if (progress != nullptr && archive.tell(offset)) progress(progressData, offset);
}

// A separator is added only when dir does not already end in one. The total excludes the
// terminator, so >= leaves room for it: "out" and "a.txt" give 3 + 1 + 5 = 9.
bool joinPath(const char* dir, std::size_t dirLength, const char* name,
              char (&path)[pkfPathMax]) {
  // The caller guarantees dirLength is at least 1, so dir[dirLength - 1] is in range.
  bool separated = dir[dirLength - 1] == pkfPathSeparator;
  std::size_t nameLength = std::strlen(name);
  std::size_t total = dirLength + (separated ? 0 : 1) + nameLength;
  if (total >= pkfPathMax) return false;
  std::memcpy(path, dir, dirLength);
  std::size_t at = dirLength;
  if (!separated) path[at++] = pkfPathSeparator;
  std::memcpy(path + at, name, nameLength + 1);
  return true;
}

// Streams the entry's blocks from the archive into the output file.
bool extractBlocks(const char* archivePath, PkfFile& archive, const PkfEntry& entry,
                   const char* outPath, PkfFile& output, char* msg, std::size_t msgSize,
                   PkfProgressFn progress, void* progressData) {
  std::uint64_t at = 0;
  PkfFileInfo info;
  // The range is bounded by what remains of the archive, and size < at is refused so the
  // subtraction cannot wrap.
  if (!archive.tell(at) || !archive.info(info) || info.size < at) {
    pkfMessage(msg, msgSize, "Cannot read file %s (%u)", archivePath, pkfLastError());
    return false;
  }
  PkfFileRange rest(archive, at, info.size - at, archivePath);
  PkfEntryReader reader(rest, entry, archivePath, outPath);
  // Progress reports absolute archive offsets: the start of the range plus the reader's position
  // in it.
  if (progress != nullptr) reader.onBlock([&] { progress(progressData, at + rest.position()); });
  for (;;) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!reader.nextBlock(data, size)) {
      pkfMessage(msg, msgSize, "%s", reader.message());
      return false;
    }
    // A block of size 0 from the reader marks the end of the entry.
    if (size == 0) return true;
    if (!output.write(data, size)) {
      pkfMessage(msg, msgSize, "Cannot write file %s (%u)", outPath, pkfLastError());
      return false;
    }
  }
}

}  // namespace

int pkfExtractFile(const char* archivePath, PkfFile& archive, const char* destDir,
                   char (&outPath)[pkfPathMax], char* msg, std::size_t msgSize,
                   PkfProgressFn progress, void* progressData) {
  // A null destination is treated as empty and refused just below.
  const char* dir = destDir != nullptr ? destDir : "";
  std::size_t dirLength = 0;
  while (dirLength < destinationLimit && dir[dirLength] != '\0') ++dirLength;
  if (dirLength == 0 || dirLength >= destinationLimit) {
    pkfMessage(msg, msgSize, "Wrong dirname (%s)", dir);
    return 0;
  }

  reportProgress(archive, progress, progressData);
  PkfEntryBytes bytes{};
  std::size_t got = 0;
  bool readOk = archive.read(bytes.data(), bytes.size(), got);
  // Reading 0 bytes at an entry boundary is the clean end; a partial header is a format error.
  if (readOk && got == 0) return -1;
  if (!readOk || got < bytes.size() || !pkfHasMagic(bytes.data(), pkfEntryMagic)) {
    pkfMessage(msg, msgSize, "Wrong file format[5] (%s)", archivePath);
    return 0;
  }
  PkfEntry entry = pkfDecodeEntry(bytes);
  if (entry.headerSize < pkfEntrySize) {
    pkfMessage(msg, msgSize, "Wrong file format[6] (%s)", archivePath);
    return 0;
  }
  // Header bytes beyond pkfEntrySize are skipped, so a longer header can still be read.
  switch (pkfSkip(archive, entry.headerSize - pkfEntrySize)) {
    case PkfSkip::done:
      break;
    case PkfSkip::failed:
      pkfMessage(msg, msgSize, "Cannot read file %s (%u)", archivePath, pkfLastError());
      return 0;
    case PkfSkip::pastEnd:
      pkfMessage(msg, msgSize, "Wrong file format[6] (%s)", archivePath);
      return 0;
  }
  // The name field must hold a NUL at pkfEntryNameEnd, or the name fills the field with no
  // terminator.
  if (bytes[pkfEntryNameEnd] != 0) {
    pkfMessage(msg, msgSize, "Too long filename found");
    return 0;
  }
  if (!pkfIsSafeName(entry.name)) {
    pkfMessage(msg, msgSize, "Wrong filename found (%s)", archivePath);
    return 0;
  }
  char path[pkfPathMax];
  if (!joinPath(dir, dirLength, entry.name, path)) {
    pkfMessage(msg, msgSize, "Too long path (%s)", dir);
    return 0;
  }

  // Creating the output anew would empty the archive being read.
  if (pkfIsSameFile(archive, path)) {
    pkfMessage(msg, msgSize, "Cannot overwrite archive %s", path);
    return 0;
  }
  PkfPendingFile output(path);
  // A link planted under an entry's name must not lead the data elsewhere.
  if (!output.create(entry.attributes, PkfLinks::refuse)) {
    pkfMessage(msg, msgSize, "Cannot create file %s (%u)", path, pkfLastError());
    return 0;
  }
  if (!extractBlocks(archivePath, archive, entry, path, output.file, msg, msgSize, progress,
                     progressData))
    return 0;
  // Times and the read-only bit are the recorded file's, not essential to its data.
  output.file.setTimes(entry.creationTime, entry.lastWriteTime);
  output.file.finishAttributes();
  if (!output.file.close()) {
    pkfMessage(msg, msgSize, "Cannot write file %s (%u)", path, pkfLastError());
    return 0;
  }
  output.keep();
  // The whole buffer is copied, terminator included.
  std::memcpy(outPath, path, sizeof path);
  return 1;
}

namespace {

// The paths extracted so far; deletes them again unless the extraction keeps them.
class ExtractedFiles {
 public:
  // Deletes every recorded path unless keep() has handed the list out.
  ~ExtractedFiles() {
    if (kept_) return;
    for (const char* path : PkfNames(paths_.data())) pkfDeleteFile(path);
  }
  // May throw std::bad_alloc.
  void add(const char* path) { paths_.add(path); }
  PkfNameList keep() {
    kept_ = true;
    // The list passes to the caller, and kept_ stops the destructor from deleting its files.
    return paths_.release();
  }

 private:
  PkfNamesBuilder paths_;
  bool kept_ = false;
};

}  // namespace

PkfNameList pkfExtractAll(const char* archivePath, const char* destDir, char* msg,
                          std::size_t msgSize, PkfProgressFn progress, void* progressData) {
  if (destDir == nullptr || *destDir == '\0') {
    pkfMessage(msg, msgSize, "No directory given");
    return nullptr;
  }
  // Capped at pkfDirMax here; pkfExtractFile then applies its own bound to each path.
  if (std::strlen(destDir) > pkfDirMax) {
    pkfMessage(msg, msgSize, "Wrong dirname given");
    return nullptr;
  }
  PkfFile archive;
  if (!pkfOpenArchive(archivePath, archive, PkfOpenFor::extracting, msg, msgSize)) return nullptr;

  ExtractedFiles extracted;
  for (;;) {
    char path[pkfPathMax];
    int rc = pkfExtractFile(archivePath, archive, destDir, path, msg, msgSize, progress,
                            progressData);
    if (rc == 0) return nullptr;
    try {
      // At the clean end the list is handed over; if add throws, the catch below reports it.
      if (rc < 0) return extracted.keep();
      extracted.add(path);
    } catch (const std::bad_alloc&) {
      // The file just extracted is not in the list yet.
      if (rc > 0) pkfDeleteFile(path);
      pkfMessage(msg, msgSize, "Not enough memory (%s)", archivePath);
      return nullptr;
    }
  }
}
