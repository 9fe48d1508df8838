// tsdbchk.exe: checks the server's subscriber database through the data
// engine, as an administrator does after a crash or before a backup.
//
//   tsdbchk [/pause] [DATA [INDEX]]
//
// Without paths it checks Data\Main\tsbase.dat and tsbase.idx of the
// installation it belongs to. Exit code: 0 intact, 1 damaged, 2 unreadable.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/win.h"
#include "zazizad/zazizad.h"

int main(int argc, char** argv) {
  bool pause = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (_stricmp(argv[i], "/pause") == 0)
      pause = true;
    else
      paths.emplace_back(argv[i]);
  }
  const std::string dir = orvn::moduleDir();
  const std::string data = paths.size() > 0 ? paths[0] : dir + "Data\\Main\\tsbase.dat";
  const std::string index = paths.size() > 1   ? paths[1]
                            : paths.size() == 1 ? std::string()
                                                : dir + "Data\\Main\\tsbase.idx";

  std::printf("%s\nDatabase: %s\n", zzdVersion(), data.c_str());
  ZzdBaseInfo info;
  int code = 2;
  if (!zzdCheckBase(data.c_str(), index.empty() ? nullptr : index.c_str(), &info)) {
    std::printf("Cannot read the database (error %lu).\n", GetLastError());
  } else {
    std::printf("Format: %u\nRecords: %u\nData: %s\n", info.format, info.recordCount,
                info.dataOk ? "intact" : "DAMAGED");
    if (!index.empty()) std::printf("Index: %s\n", info.indexOk ? "intact" : "missing or stale");
    code = info.dataOk && (index.empty() || info.indexOk) ? 0 : 1;
  }
  if (pause) {
    std::printf("\nPress Enter to close this window.");
    std::getchar();
  }
  return code;
}
