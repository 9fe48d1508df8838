/*
 * Creates the installation's directory tree through the file plan and keeps two records below it.
 * The data version goes in the zazizad.ini record, written as eight hexadecimal digits and read
 * back through instParseDataVersion. The installation time and the Cprt index go in the server
 * INI. instPinDataVersion runs before the files are copied and instWriteInstRecord runs after the
 * later steps, so the version record moves to the package version only at the end.
 */
#include "engine/install/record.h"

#include <windows.h>

#include <cstdio>

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/product.h"
#include "base/security.h"
#include "engine/install/file_plan.h"

int instCreatePaths() {
  const char* dir = ctx.installDir.c_str();
  SECURITY_ATTRIBUTES* own = secInstallDirAttributes();
  // Made through the plan, so that a failed installation takes away the
  // directories it made.
  auto sub = [&](const char* rel, SECURITY_ATTRIBUTES* sa) {
    FixedText<520> path(dir);
    fsAddBackslash(path);
    path.append(rel);
    return instCreateDirs(path.c_str(), sa);
  };
  // The chain stops at the first directory that cannot be made. The install directory and Data are
  // made with the installation's attributes, then each data directory with saEveryones.
  bool ok = instCreateDirs(dir, own) && sub(kDataParentDir, own);
  for (const char* data : kDataDirs) ok = ok && sub(data, saEveryones);
  if (ok) {
    // "Data" itself is the installation's: whoever may rename it may put
    // another tree in the place of the data directories.
    FixedText<520> parent(dir);
    fsAddBackslash(parent);
    parent.append(kDataParentDir);
    // Set only once every directory of the tree exists.
    secSetFileDacl(parent.c_str(), secDescriptorOf(own));
  }
  if (!ok) {
    guiErrorBox("instCreatePaths(): cannot create 1.3 paths!\n");
    return 0;
  }
  return 1;
}

namespace {

FixedText<520> dataRecordPath(const char* installDir) {
  FixedText<520> path(installDir);
  fsAddBackslash(path);
  path.append(kZazizadIniPath);
  return path;
}

void writeDataVersion(std::uint32_t version) {
  char text[16];
  // Eight upper-case digits, zero-padded: 0x00010003 is written as 00010003.
  std::snprintf(text, sizeof text, "%08X", version);
  WritePrivateProfileStringA("Main", "Version", text, dataRecordPath(ctx.installDir.c_str()).c_str());
}

}  // namespace

std::optional<std::uint32_t> instParseDataVersion(const char* text) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (const char* p = text; *p; ++p, ++digits) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    // Lower-case digits are accepted too. A ninth digit or any other character rejects the whole
    // text, so 0001000A gives 0x1000A and 1000A0000 gives nothing.
    if (digit < 0 || digits == 8) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  // No version is 0.0: an empty or zero record tells nothing.
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> instReadDataVersion(const char* installDir) {
  char text[16] = {};
  // A missing key reads as empty and so gives nothing. A longer value is cut to 15 characters and
  // then rejected as too many digits.
  GetPrivateProfileStringA("Main", "Version", "", text, sizeof text, dataRecordPath(installDir).c_str());
  return instParseDataVersion(text);
}

int instPinDataVersion() {
  // An existing record is never overwritten, so a run after a failed one keeps the version the
  // data is really at.
  if (ctx.prevInstallFound && ctx.prevVersion < ctx.packageVersion &&
      !instReadDataVersion(ctx.installDir.c_str()))
    writeDataVersion(ctx.prevVersion);
  return 1;
}

int instWriteInstRecord() {
  FixedText<520> base(ctx.installDir);
  fsAddBackslash(base);
  FixedText<520> serverIni;
  serverIni.format("%s%s", base.c_str(), kServerIniName);
  // Reached only after the conversion step succeeded: the record says the
  // data is of this version now.
  if (ctx.packageVersion != 0) writeDataVersion(ctx.packageVersion);
  SYSTEMTIME now;
  GetLocalTime(&now);
  char time[32];
  fsFormatFileTime(time, sizeof time, now);
  WritePrivateProfileStringA("Info", "InstTime", time, serverIni.c_str());
  char cprt[16];
  std::snprintf(cprt, sizeof cprt, "%u", ctx.cprtIndex);
  WritePrivateProfileStringA("Info", "Cprt", cprt, serverIni.c_str());
  // The *.ch and *.prp files of the install directory are deleted only for package versions above
  // 0x00010002.
  if (ctx.packageVersion > 0x00010002u) {
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.ch");
    fsDeleteByMask(ctx.ownerWindow, ctx.installDir.c_str(), "*.prp");
  }
  return 1;
}
