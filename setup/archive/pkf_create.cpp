/*
 * Builds archives. pkfCreate checks that every source exists, creates the archive, writes its
 * header, adds each source in list order with pkfAddFile, and keeps the file only after all are
 * written and it has closed. pkfAddFile writes a placeholder entry header and streams the source
 * in chunks through PkfPacker, carrying both checksums across chunks. It then seeks back to
 * rewrite the header with the final sizes and checksums. CreateProgress turns each file's byte
 * count into a running total over all sources.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "pkf.h"
#include "pkf_block.h"
#include "pkf_file.h"
#include "pkf_format.h"
#include "pkf_message.h"
#include "pkf_name.h"
#include "pkf_pending.h"
#include "pkf_names.h"

namespace {

// The largest value a 32-bit size field can record.
constexpr std::uint64_t sizeLimit = 0xffffffffu;

// done counts the bytes of finished sources; current is the last count reported for the source
// being added.
struct CreateProgress {
  PkfProgressFn progress;
  void* data;
  std::uint64_t done;
  std::uint64_t current;
};

// After sources of 100 and 50 bytes, an offset of 20 in the third is reported as 170.
void reportCreateProgress(void* data, std::uint64_t offset) {
  auto* total = static_cast<CreateProgress*>(data);
  total->current = offset;
  total->progress(total->data, total->done + offset);
}

// Files are compared by volume and index rather than by path, so two different paths to the same
// file still match.
bool sameFile(const PkfFileInfo& a, const PkfFileInfo& b) {
  return a.volume == b.volume && a.index == b.index;
}

}  // namespace

int pkfAddFile(const char* archivePath, PkfFile& archive, const char* sourcePath, char* msg,
               std::size_t msgSize, PkfProgressFn progress, void* progressData,
               const PkfCreateOptions& options) {
  PkfFile source;
  if (!source.openShared(sourcePath)) {
    pkfMessage(msg, msgSize, "Cannot open file %s (%u)", sourcePath, pkfLastError());
    return 0;
  }
  PkfFileInfo info;
  if (!source.info(info)) {
    pkfMessage(msg, msgSize, "GetFileInformationByHandle(%s) failed (%u)", sourcePath,
               pkfLastError());
    return 0;
  }
  // The archive itself as a source would grow while it is read.
  PkfFileInfo archiveInfo;
  if (!archive.info(archiveInfo)) {
    pkfMessage(msg, msgSize, "GetFileInformationByHandle(%s) failed (%u)", archivePath,
               pkfLastError());
    return 0;
  }
  if (sameFile(info, archiveInfo)) {
    pkfMessage(msg, msgSize, "Cannot add archive %s to itself", sourcePath);
    return 0;
  }

  PkfEntry entry;
  entry.lastWriteTime = info.lastWriteTime;
  entry.creationTime = options.lastWriteAsCreation ? info.lastWriteTime : info.creationTime;
  entry.attributes = info.attributes;
  const char* base = pkfBaseName(sourcePath);
  std::size_t nameLength = std::min(std::strlen(base), pkfNameMax);
  std::memcpy(entry.name, base, nameLength);
  // An entry that extraction would refuse is no use in an archive.
  if (!pkfIsSafeName(entry.name)) {
    pkfMessage(msg, msgSize, "Wrong filename (%s)", sourcePath);
    return 0;
  }

  auto writeFailed = [&] {
    pkfMessage(msg, msgSize, "Error writing file %s (%u)", archivePath, pkfLastError());
    return 0;
  };
  // The entry's offset is kept so its header can be rewritten once the sizes and checksums are
  // known.
  std::uint64_t entryAt = 0;
  if (!archive.tell(entryAt)) return writeFailed();
  PkfEntryBytes header = pkfEncodeEntry(entry);
  if (!archive.write(header.data(), header.size())) return writeFailed();

  PkfPacker packer(options.method);
  unsigned char chunk[pkfChunkSize];
  unsigned char block[pkfPackRoom];
  std::uint64_t fileSize = 0;
  std::uint64_t storedSize = 0;
  for (;;) {
    // Reported before each read with the bytes consumed so far; the last report follows the loop.
    if (progress != nullptr) progress(progressData, fileSize);
    std::size_t got = 0;
    if (!source.read(chunk, sizeof chunk, got)) {
      pkfMessage(msg, msgSize, "Error reading file %s (%u)", sourcePath, pkfLastError());
      return 0;
    }
    if (got == 0) break;
    // fileChecksum covers the source bytes, storedChecksum the whole blocks, headers included.
    entry.fileChecksum = pkfChecksum(entry.fileChecksum, chunk, got);
    std::size_t blockSize = packer.pack(chunk, got, block);
    entry.storedChecksum = pkfChecksum(entry.storedChecksum, block, blockSize);
    fileSize += got;
    storedSize += blockSize;
    // Sizes are 32-bit fields; a larger file would be recorded wrongly.
    if (fileSize > sizeLimit || storedSize > sizeLimit) {
      pkfMessage(msg, msgSize, "Too large file %s", sourcePath);
      return 0;
    }
    if (!archive.write(block, blockSize)) return writeFailed();
    // A short read ends the file without another read; a file whose size is an exact multiple of
    // the chunk ends on the next read of 0 bytes, and an empty file gets no blocks.
    if (got < sizeof chunk) break;
  }

  entry.fileSize = static_cast<std::uint32_t>(fileSize);
  entry.storedSize = static_cast<std::uint32_t>(storedSize);
  std::uint64_t endAt = 0;
  // After the header is rewritten, the seek back to the end lets the next entry append after this
  // one.
  header = pkfEncodeEntry(entry);
  if (!archive.tell(endAt) || !archive.seek(entryAt) ||
      !archive.write(header.data(), header.size()) || !archive.seek(endAt))
    return writeFailed();
  if (progress != nullptr) progress(progressData, fileSize);
  return 1;
}

int pkfCreate(const char* archivePath, const char* sourceFiles, char* msg, std::size_t msgSize,
              PkfProgressFn progress, void* progressData, const PkfCreateOptions& options) {
  // Every source is checked before the archive is created, so a missing one fails without creating
  // archivePath.
  for (const char* path : PkfNames(sourceFiles)) {
    if (!pkfFileExists(path)) {
      pkfMessage(msg, msgSize, "No access to file %s", path);
      return 0;
    }
  }
  PkfPendingFile archive(archivePath);
  if (!archive.create(pkfAttrArchive)) {
    pkfMessage(msg, msgSize, "Cannot create file %s (%u)", archivePath, pkfLastError());
    return 0;
  }
  auto header = pkfEncodeArchiveHeader(options.headerTime.value_or(pkfSystemTime()));
  if (!archive.file.write(header.data(), header.size())) {
    pkfMessage(msg, msgSize, "Error writing file %s (%u)", archivePath, pkfLastError());
    return 0;
  }
  CreateProgress total{progress, progressData, 0, 0};
  for (const char* path : PkfNames(sourceFiles)) {
    if (!pkfAddFile(archivePath, archive.file, path, msg, msgSize,
                    progress != nullptr ? reportCreateProgress : nullptr, &total, options))
      return 0;
    // Adds the finished file's final count to done and resets current for the next source.
    total.done += std::exchange(total.current, 0);
  }
  // A failed close is reported as a write error, and the archive is then not kept.
  if (!archive.file.close()) {
    pkfMessage(msg, msgSize, "Error writing file %s (%u)", archivePath, pkfLastError());
    return 0;
  }
  archive.keep();
  return 1;
}
