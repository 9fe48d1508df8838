// zazizad.dll: the server's data engine. Every program of the package that
// touches the subscriber database goes through it, and the server keeps it
// loaded for as long as it runs.
#pragma once

#include <cstdint>

extern "C" {

struct ZzdBaseInfo {
  std::uint32_t format;       // format number from the header
  std::uint32_t recordCount;  // records the header announces
  std::uint32_t recordSize;   // bytes per record
  std::uint32_t recordsCrc;   // CRC-32 computed over the records read
  std::int32_t dataOk;        // 1: header valid, every record present, CRC matches
  std::int32_t indexOk;       // 1: index present, complete and made for this data
};

// Version text of the engine, such as "zazizad 2.0".
const char* zzdVersion();

// Reads and verifies the database `dataPath` and, when `indexPath` is not
// null, its index. Returns 1 when the data file could be read (its findings
// are in *info), 0 when it could not be opened or is not a database, with the
// Windows error code as the last error.
int zzdCheckBase(const char* dataPath, const char* indexPath, ZzdBaseInfo* info);
}
