#include <windows.h>

#include <cstdio>
#include <cstring>

#include "script/rules/version.h"
#include "base/product.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/box.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pathrules.h"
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

bool setupHasInstallRecord(const char* dir) {
  FixedText<520> base(dir);
  fsAddBackslash(base);
  FixedText<520> serverIni, zazizad;
  serverIni.format("%s%s", base.c_str(), kServerIniName);
  zazizad.format("%s%s", base.c_str(), kZazizadIniPath);
  char instTime[50] = {}, cprt[50] = {}, version[50] = {};
  GetPrivateProfileStringA("Info", "InstTime", "", instTime, sizeof instTime, serverIni.c_str());
  GetPrivateProfileStringA("Info", "Cprt", "", cprt, sizeof cprt, serverIni.c_str());
  GetPrivateProfileStringA("Main", "Version", "", version, sizeof version, zazizad.c_str());
  return instTime[0] && cprt[0] && version[0];
}

bool setupIsInstallation(const char* value, const char* dir) {
  // On a network target the value is a drive path of the target; the
  // administrative share reaches it.
  return pathIsCanonical(value, !ctx.networkMode) &&
         pathCheckInstallDir(dir, true) == PathVerdict::kUsable && setupHasInstallRecord(dir);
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

  FixedText<520> found(dir);
  if (ctx.networkMode) fsLocalToAdminShare(found, ctx.targetComputer.c_str());
  fsAddBackslash(found);
  // The value, and what it leads to, may have been written by any user: only
  // a directory that an installation really made counts, so that no edit can
  // turn a removal against another tree.
  if (!setupIsInstallation(dir, found.c_str())) {
    logEventF("log", "the registry names %s, which holds no installation", dir);
    return false;
  }
  ctx.prevInstallDir = found;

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

bool setupFindOwnInstallation() {
  if (!setupDetectPrevInstall()) {
    guiErrorBox(tr("Nothing to remove: the package is not installed.", "Удалять нечего: пакет не установлен."));
    return false;
  }
  FixedText<520> own;
  GetModuleFileNameA(nullptr, own.data(), static_cast<DWORD>(own.capacity));
  own.seal();
  const std::size_t slash = own.view().rfind('\\');
  own = own.view().substr(0, slash == std::string_view::npos ? 0 : slash + 1);
  // Another directory (or another computer's) holds the installation the
  // registry records: removing it from here would take what this program
  // was never part of.
  if (!pathIsAtOrBelow(own.view(), ctx.prevInstallDir.view()) ||
      !pathIsAtOrBelow(ctx.prevInstallDir.view(), own.view())) {
    guiErrorBoxF(tr("This uninstaller removes only the installation in %s, but the installation recorded on "
                    "this computer is in %s. Nothing is removed; use the uninstaller in that directory.",
                    "Эта программа удаления удаляет только установку в каталоге %s, а на этом компьютере "
                    "зарегистрирована установка в каталоге %s. Ничего не удалено; используйте программу "
                    "удаления из того каталога."),
                 own.c_str(), ctx.prevInstallDir.c_str());
    return false;
  }
  ctx.uninstallMode = true;
  return true;
}
