#include <windows.h>

#include <cstdio>
#include <cstring>

#include "script/rules/version.h"
#include "base/product.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "engine/prev_install.h"

std::uint32_t setupParseVersion(const char* text) { return setupScanVersion(text).value_or(1u << 16); }

std::int32_t setupParseMasterStop(const char* text) {
  if (text[0] == '\0') return 0;
  if (std::strncmp(text, "00000004:", 9) == 0) text += 9;
  int value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    unsigned hex = 0;
    if (std::sscanf(text + 2, "%x", &hex) != 1) return 0;
    value = static_cast<int>(hex);
  } else if (std::sscanf(text, "%d", &value) != 1) {
    return 0;
  }
  return value;
}

bool setupDetectPrevInstall() {
  UniqueRegKey key;
  if (RegOpenKeyA(ctx.registryRoot, kProductKey, key.put()) != ERROR_SUCCESS) return false;

  char dir[520] = {};
  DWORD type = 0;
  DWORD size = sizeof dir - 1;  // room for a terminator the value may lack
  if (RegQueryValueExA(key.get(), ctx.regValueName.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(dir), &size) != ERROR_SUCCESS ||
      type != REG_SZ || dir[0] == '\0')
    return false;
  key.reset();

  ctx.prevInstallDir.assign(dir);
  if (ctx.networkMode) fsLocalToAdminShare(ctx.prevInstallDir, ctx.targetComputer.c_str());
  if (ctx.prevInstallDir.back() != '\\') ctx.prevInstallDir.append("\\");

  ctx.prevServerIni.format("%s%s", ctx.prevInstallDir.c_str(), kServerIniName);
  char version[50] = {};
  GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, ctx.prevServerIni.c_str());
  ctx.prevInstallFound = true;
  ctx.prevVersion = setupParseVersion(version);

  FixedText<520> zazizad;
  zazizad.format("%s%s", ctx.prevInstallDir.c_str(), kZazizadIniPath);
  char master[50] = {};
  GetPrivateProfileStringA("Common", "MasterStopZazizad", "", master, sizeof master, zazizad.c_str());
  ctx.masterStopZazizad = setupParseMasterStop(master);
  return true;
}
