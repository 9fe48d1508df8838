#include "engine/install/record.h"

#include <windows.h>

#include <cstdio>

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/product.h"

int instCreatePaths() {
  const char* dir = ctx.installDir.c_str();
  const bool ok = fsCreatePath(dir) && fsCreateSubPath(dir, "Data\\Main") &&
                  fsCreateSubPath(dir, "Data\\Servers") && fsCreateSubPath(dir, "Data\\Protected") &&
                  fsCreateSubPath(dir, "Data\\Wksta");
  if (!ok) {
    guiErrorBox("instCreatePaths(): cannot create 1.3 paths!\n");
    return 0;
  }
  return 1;
}

int instWriteInstRecord() {
  FixedText<520> base(ctx.installDir);
  fsAddBackslash(base);
  FixedText<520> serverIni;
  serverIni.format("%s%s", base.c_str(), kServerIniName);
  if (ctx.packageVersion != 0) {
    FixedText<520> zazizad;
    zazizad.format("%s%s", base.c_str(), kZazizadIniPath);
    char version[16];
    std::snprintf(version, sizeof version, "%08X", ctx.packageVersion);
    WritePrivateProfileStringA("Main", "Version", version, zazizad.c_str());
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char time[32];
  fsFormatFileTime(time, sizeof time, now);
  WritePrivateProfileStringA("Info", "InstTime", time, serverIni.c_str());
  char cprt[16];
  std::snprintf(cprt, sizeof cprt, "%u", ctx.cprtIndex);
  WritePrivateProfileStringA("Info", "Cprt", cprt, serverIni.c_str());
  if (ctx.packageVersion > 0x00010002u) {
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.ch");
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.prp");
  }
  return 1;
}
