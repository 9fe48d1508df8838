#include "engine/install/record.h"

#include <windows.h>

#include <cstdio>

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/product.h"
#include "base/security.h"

int instCreatePaths() {
  const char* dir = ctx.installDir.c_str();
  SECURITY_ATTRIBUTES* own = secInstallDirAttributes();
  bool ok = fsCreatePath(dir, own) && fsCreateSubPath(dir, kDataParentDir, own);
  for (const char* data : kDataDirs) ok = ok && fsCreateSubPath(dir, data, saEveryones);
  if (ok) {
    // "Data" itself is the installation's: whoever may rename it may put
    // another tree in the place of the data directories.
    FixedText<520> parent(dir);
    fsAddBackslash(parent);
    parent.append(kDataParentDir);
    secSetFileDacl(parent.c_str(), secDescriptorOf(own));
  }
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
