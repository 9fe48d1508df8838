// The data engine's checks of the subscriber database and its index.
#include "zazizad.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/win.h"
#include "tsbase_format.h"
#include "common/version.h"

namespace {

// True only when the call succeeds and all n bytes arrive; a short read at end of file fails.
bool readExact(HANDLE f, void* buf, DWORD n) {
  DWORD got = 0;
  return ReadFile(f, buf, n, &got, nullptr) && got == n;
}

// The index must match this database: one entry per record and a baseCrc equal to the CRC computed
// over the records. Hashes must not decrease, so 5, 5, 9 passes and 9, 5 fails. Every recordNo
// must be below recordCount.
bool checkIndex(const char* indexPath, const tsbase::Header& h, std::uint32_t crc) {
  orvn::FileHandle f(CreateFileA(indexPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!f) return false;
  tsbase::IndexHeader ih;
  if (!readExact(f.get(), &ih, sizeof ih)) return false;
  if (std::memcmp(ih.magic, tsbase::kIndexMagic, sizeof ih.magic) != 0) return false;
  if (ih.entryCount != h.recordCount || ih.baseCrc != crc) return false;
  std::vector<tsbase::IndexEntry> entries(ih.entryCount);
  // With no records there are no entries, and nothing more is read.
  if (!entries.empty() &&
      !readExact(f.get(), entries.data(),
                 static_cast<DWORD>(entries.size() * sizeof(tsbase::IndexEntry))))
    return false;
  std::uint32_t last = 0;
  for (const auto& e : entries) {
    if (e.nameHash < last || e.recordNo >= h.recordCount) return false;
    last = e.nameHash;
  }
  return true;
}

}  // namespace

extern "C" const char* zzdVersion() {
  static const std::string text = std::string("zazizad ") + orvn::kVersionText;
  return text.c_str();
}

// Returns 1 even for a damaged database; dataOk and indexOk carry the findings.
extern "C" int zzdCheckBase(const char* dataPath, const char* indexPath, ZzdBaseInfo* info) {
  if (!dataPath || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *info = {};
  orvn::FileHandle f(CreateFileA(dataPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!f) return 0;
  tsbase::Header h;
  if (!readExact(f.get(), &h, sizeof h) ||
      std::memcmp(h.magic, tsbase::kMagic, sizeof h.magic) != 0 ||
      h.recordSize != sizeof(tsbase::Record)) {
    SetLastError(ERROR_BAD_FORMAT);
    return 0;
  }
  info->format = h.format;
  info->recordCount = h.recordCount;
  info->recordSize = h.recordSize;

  // Records are read in blocks of 256 so that a large base costs no more
  // memory than a small one.
  std::vector<tsbase::Record> block(256);
  // Carrying crc from block to block gives the same value as one pass over all the records. n is
  // at most 256, so each read is at most 64 KiB.
  std::uint32_t crc = 0, left = h.recordCount;
  bool complete = true;
  while (left > 0) {
    const DWORD n = left < block.size() ? left : static_cast<DWORD>(block.size());
    if (!readExact(f.get(), block.data(), n * sizeof(tsbase::Record))) {
      complete = false;
      break;
    }
    crc = tsbase::crc32(crc, block.data(), n * sizeof(tsbase::Record));
    left -= n;
  }
  info->recordsCrc = crc;
  // A wrong format number, a short file or a CRC mismatch only clears dataOk.
  info->dataOk = complete && h.format == tsbase::kFormat && crc == h.recordsCrc;
  // The index is read only when the data checked out.
  info->indexOk = indexPath && info->dataOk && checkIndex(indexPath, h, crc);
  SetLastError(ERROR_SUCCESS);
  return 1;
}
