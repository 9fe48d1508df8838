#include "engine/install/uninstall_entry.h"

#include <windows.h>

#include <vector>

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/product.h"
#include "base/progress.h"
#include "base/registry.h"
#include "base/security.h"
#include "engine/install/copy.h"
#include "script/script.h"

UninstallEntry instMakeUninstallEntry(const char* displayName, std::uint32_t version, const char* publisher,
                                      const char* localDir, const SYSTEMTIME& date, std::uint64_t bytes) {
  UninstallEntry entry;
  entry.displayName = displayName;
  entry.displayVersion.format("%u.%u", version >> 16, version & 0xFFFFu);
  entry.publisher = publisher;
  FixedText<520> dir(localDir);
  if (!dir.empty() && dir.back() == '\\') dir = dir.view().substr(0, dir.size() - 1);
  entry.installLocation = dir;
  entry.installDate.format("%04u%02u%02u", date.wYear, date.wMonth, date.wDay);
  entry.estimatedSizeKb = setupBytesToKb(bytes);
  entry.displayIcon.format("%s\\%s", dir.c_str(), kUninstallerName);
  // Quoted: Windows and the fleet tools start the string as a command line,
  // and an unquoted path with a blank would start another program.
  entry.uninstallString.format("\"%s\"", entry.displayIcon.c_str());
  entry.quietUninstallString.format("\"%s\" -s -uninstall", entry.displayIcon.c_str());
  return entry;
}

const char* instPublisher() {
  const char* named = setupGetCprtValue("Publisher");
  return named[0] ? named : kMakerName;
}

namespace {

BOOL CALLBACK noteLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

// Turns the copy of the program at `path` into the uninstaller: the package
// goes (the uninstaller neither needs nor looks for one), the mark comes, and
// the names and the registry value name become the installed script's, which
// the uninstaller has no other way to know. 0 with the last error set.
int instMakeUninstaller(const char* path) {
  std::vector<WORD> languages;
  EnumResourceLanguagesA(ctx.instance, "PKF", "DATA", noteLanguage, reinterpret_cast<LONG_PTR>(&languages));
  // The language the package tool stamps with, also where the listing
  // reports none (Wine).
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  if (languages.empty() && FindResourceExA(ctx.instance, "PKF", "DATA", neutral)) languages.push_back(neutral);
  HANDLE update = BeginUpdateResourceA(path, FALSE);
  if (!update) return 0;
  bool ok = true;
  for (const WORD language : languages) ok = ok && UpdateResourceA(update, "PKF", "DATA", language, nullptr, 0);
  unsigned char mark[4] = {1, 0, 0, 0};
  ok = ok && UpdateResourceA(update, "TM", kUninstallerMark, neutral, mark, sizeof mark);
  auto text = [&](const char* name, const char* value) {
    if (ok && value[0])
      ok = UpdateResourceA(update, "TM", name, neutral, const_cast<char*>(value),
                           static_cast<DWORD>(lstrlenA(value) + 1)) != 0;
  };
  text("RBP", ctx.regValueName.c_str());
  if (!ctx.setupScriptPath.empty()) {
    const struct {
      const char* resource;
      const char* key;
    } names[] = {{"PN00", "ProductName"}, {"PNR0", "ProductNameR"}, {"PLN0", "ProductLongName"},
                 {"PLNR", "ProductLongNameR"}};
    for (const auto& name : names) text(name.resource, FixedText<256>(setupGetCprtValue(name.key)).c_str());
  }
  const DWORD error = ok ? 0 : GetLastError();
  if (!EndUpdateResourceA(update, !ok) || !ok) {
    if (error) SetLastError(error);
    return 0;
  }
  return 1;
}

}  // namespace

int instWriteUninstaller() {
  guiSetStatus(tr("Writing the uninstaller ...", "Запись программы удаления ..."));
  setupPace(300);
  FixedText<520> self;
  GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.capacity));
  self.seal();
  // Made in the run's own directory, which nobody else may touch, then
  // copied in as every file of the package is.
  FixedText<520> made;
  made.format("%s\\%s", ctx.tempDir.c_str(), kUninstallerName);
  FixedText<520> target(ctx.installDir);
  fsAddBackslash(target);
  target.append(kUninstallerName);
  DeleteFileA(made.c_str());
  if (!CopyFileA(self.c_str(), made.c_str(), TRUE) || !instMakeUninstaller(made.c_str())) {
    const DWORD error = GetLastError();
    DeleteFileA(made.c_str());
    guiErrorBoxF(tr("Cannot make the uninstaller %s (error %lu)!", "Невозможно создать программу удаления %s (ошибка %lu)!"),
                 target.c_str(), error);
    return 0;
  }
  const bool copied = instCopyOneFile(made.c_str(), target.c_str());
  DeleteFileA(made.c_str());
  if (!copied) return 0;
  if (SDReadExecEveryones) SetFileSecurityA(target.c_str(), DACL_SECURITY_INFORMATION, SDReadExecEveryones);
  logEventF("file", "copied %s", target.c_str());
  return 1;
}

namespace {

int writeEntry(const UninstallEntry& entry) {
  const struct {
    const char* name;
    const char* value;
  } texts[] = {{"DisplayName", entry.displayName.c_str()},
               {"DisplayVersion", entry.displayVersion.c_str()},
               {"Publisher", entry.publisher.c_str()},
               {"InstallLocation", entry.installLocation.c_str()},
               {"InstallDate", entry.installDate.c_str()},
               {"DisplayIcon", entry.displayIcon.c_str()},
               {"UninstallString", entry.uninstallString.c_str()},
               {"QuietUninstallString", entry.quietUninstallString.c_str()}};
  for (const auto& text : texts) {
    if (!regSetString(ctx.registryRoot, kUninstallKey, text.name, text.value)) return 0;
    logEventF("registry", "set HKLM\\%s\\%s = %s", kUninstallKey, text.name, text.value);
  }
  const struct {
    const char* name;
    DWORD value;
  } numbers[] = {{"EstimatedSize", entry.estimatedSizeKb}, {"NoModify", 1}, {"NoRepair", 1}};
  for (const auto& number : numbers) {
    if (!regSetDword(ctx.registryRoot, kUninstallKey, number.name, number.value)) return 0;
    logEventF("registry", "set HKLM\\%s\\%s = %lu", kUninstallKey, number.name, number.value);
  }
  return 1;
}

}  // namespace

int instWriteUninstallEntry() {
  guiSetStatus(tr("Registering the installation with Windows ...", "Регистрация установки в Windows ..."));
  setupPace(300);
  FixedText<520> dir(ctx.installDir);
  if (ctx.networkMode && !fsAdminShareToLocal(dir.data())) {
    guiErrorBox("instWriteUninstallEntry(): wrong server path format!");
    return 0;
  }
  UniqueRegKey old;
  const bool existed = RegOpenKeyExA(ctx.registryRoot, kUninstallKey, 0, KEY_READ, old.put()) == ERROR_SUCCESS;
  old.reset();
  SYSTEMTIME today;
  GetLocalTime(&today);
  const UninstallEntry entry = instMakeUninstallEntry(ctx.productLongName.c_str(), ctx.packageVersion,
                                                      instPublisher(), dir.c_str(), today,
                                                      fsTreeBytes(ctx.installDir.c_str()));
  // The entry's strings are started elevated by whoever removes the
  // program: only administrators may change them, as the product key.
  if (regCreateKeyPath(ctx.registryRoot, kUninstallKey) && (!ctx.isNT || regSetKeyDacl(ctx.registryRoot, kUninstallKey)) &&
      writeEntry(entry))
    return 1;
  const DWORD error = GetLastError();
  if (!existed) RegDeleteKeyA(ctx.registryRoot, kUninstallKey);
  guiErrorBoxF(tr("Cannot register the installation with Windows: HKLM\\%s (error %lu)!",
                  "Невозможно зарегистрировать установку в Windows: HKLM\\%s (ошибка %lu)!"),
               kUninstallKey, error);
  return 0;
}
