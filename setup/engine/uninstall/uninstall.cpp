#include "engine/uninstall/uninstall.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "archive/pkf_names.h"
#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/product.h"
#include "base/pathrules.h"
#include "base/progress.h"
#include "base/text.h"
#include "engine/install/services.h"
#include "engine/install/shortcuts.h"
#include "engine/phases.h"

namespace {

// The Start-menu directory of the last shortcut processed (the first
// component of its path) and the special folder it lies in; -1: none.
FixedText<260> startMenuDir;
int startMenuFolder = -1;

const char* serverIni() { return ctx.prevServerIni.c_str(); }

void uninstStatus(const char* text) {
  guiSetStatus(text);
  setupPace(300);
}

// Gone already counts as deleted.
bool uninstIsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

void uninstServicesError() {
  guiMessageBox(tr("Services removal error!", "Ошибка при удалении служб!"), tr("Uninstall", "Деинсталляция"),
                MB_ICONERROR);
}

const char* startMenuCaption() { return tr("Start meny cleanup", "Очистка Старт-меню"); }
const char* fileRemovalCaption() { return tr("Installation file removal", "Удаление файлов установки"); }

// The Start-menu and registry messages are cut to 511 characters.
template <class... Args>
void uninstShortError(const char* format, Args... args) {
  FixedText<512> text;
  text.format(format, args...);
  guiMessageBox(text.c_str(), startMenuCaption(), MB_ICONERROR);
}

// Deletes a shortcut or the Start-menu directory; one already gone counts as
// deleted. Otherwise shows `format` with the path and the error code: 0.
int uninstDeleteMenuEntry(const char* path, int folder, bool directory, const char* format) {
  DWORD error = 0;
  if (shcDeleteStartMenuEntry(path, folder, &error, directory) || uninstIsGone(error)) {
    logEventF("file", "deleted %s %s", directory ? "Start-menu folder" : "shortcut", path);
    return 1;
  }
  uninstShortError(format, path, static_cast<int>(error));
  return 0;
}

// Calls fn(line) for each line of a section as the profile functions return
// it: NUL-ended lines ended by an empty one.
template <class F>
void uninstForEachLine(const char* buffer, F&& fn) {
  for (const char* line : PkfNames(buffer)) fn(line);
}

}  // namespace

int uninstStartMenuFolder() { return ctx.isNT ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS; }

namespace {

// The services of the installed script that this removal acts on (their
// programs lie in the installation), and which of them it stopped.
struct OurService {
  FixedText<260> name;
  bool stopped = false;
};
std::vector<OurService> ourServices;

// Whether a service's image path names a program or driver inside the
// installation directory: only such a service is the installation's to
// stop and delete, whatever name the installed script gives.
bool uninstIsOurImage(const char* image) {
  std::string_view path(image);
  if (!path.empty() && path.front() == '"') {
    path.remove_prefix(1);
    path = path.substr(0, path.find('"'));
  }
  if (path.substr(0, 4) == "\\??\\") path.remove_prefix(4);
  // The service manager holds the target's own drive path.
  FixedText<520> dir(ctx.prevInstallDir);
  if (!fsAdminShareToLocal(dir.data())) return false;
  return !pathBelow(dir.view(), path).empty();
}

}  // namespace

int uninstStopServices() {
  ourServices.clear();
  // Without Windows NT there is no service manager and nothing to remove.
  if (!ctx.isNT) return 1;
  char buffer[1026] = {};
  GetPrivateProfileSectionA("ISvcs", buffer, 1024, serverIni());
  bool ok = true;
  uninstForEachLine(buffer, [&](const char* line) {
    if (!ok) return;
    FixedText<264> section;
    section.format("Svc.%.259s", line);
    if (const char* eq = std::strchr(section.c_str(), '=')) section = section.view().substr(0, eq - section.c_str());
    char name[260] = {};
    GetPrivateProfileStringA(section.c_str(), "n", "", name, sizeof name, serverIni());
    if (!name[0] || setupIsServiceInstalled(name) != kSvcYes) return;
    FixedText<1024> image;
    if (!setupGetServiceImage(name, image) || !uninstIsOurImage(image.c_str())) {
      logEventF("service", "left alone %s: its program %s is not in the installation", name, image.c_str());
      return;
    }
    OurService& ours = ourServices.emplace_back();
    ours.name = name;
    if (setupIsServiceRunning(name) != kSvcYes) return;
    if (setupStopService(name) != kSvcYes) ok = false;
    else ours.stopped = true;
  });
  return ok ? 1 : 0;
}

void uninstRestartServices() {
  for (const OurService& ours : ourServices)
    if (ours.stopped) setupStartSvcByName(ours.name.c_str());
  ourServices.clear();
}

int uninstRemoveServices() {
  if (!ctx.removeEnabled) return 1;
  for (const OurService& ours : ourServices)
    if (setupRemoveService(ours.name.c_str()) != kSvcYes) return 0;
  return 1;
}

int uninstWaitProcesses() {
  return setupWaitUntilIdle(
      setupIsPackageIdle, BoxQuestion::uninstallBusy,
      tr("Some processes of the installation are still running!\nTerminate them and try again.\nPress <NO> to abort.",
         "Какие-то из задач предыдущей установки до сих пор запущены!\nПопробуйте завершить эти процессы\n"
         "и нажмите <Да> для продолжения уили <Нет>,\nесли желаете прервать."));
}

int uninstRemoveStartMenuItem(const char* line) {
  const char* eq = std::strchr(line, '=');
  if (!eq) return 1;
  const char* entry = eq + 1;
  FixedText<32> key;
  key.format(ctx.english ? "elnk%u" : "lnk%u", ctx.cprtIndex);
  char raw[260] = {};
  GetPrivateProfileStringA(entry, key.c_str(), "", raw, sizeof raw, serverIni());
  const int listed = static_cast<int>(GetPrivateProfileIntA(entry, ctx.isNT ? "spf" : "spf95", -1, serverIni()));
  // The installation made the shortcut from the path without blanks around it.
  const FixedText<260> path(shcTrimBlanks(raw));
  if (listed == -1 || path.empty()) return 1;
  // The installed script lies where every local user may write: whatever
  // folder it names now, only the programs menu the package's shortcuts go
  // to is ever cleaned.
  const int folder = uninstStartMenuFolder();

  const std::size_t slash = path.view().find('\\');
  if (slash != std::string_view::npos) {
    startMenuDir = path.view().substr(0, slash);
    startMenuFolder = folder;
  } else {
    startMenuDir.clear();
    startMenuFolder = -1;
  }
  if (!ctx.removeEnabled) return 1;
  return uninstDeleteMenuEntry(path.c_str(), folder, false,
                               tr("Error deleting Start Menu item %s (%d)", "Невозможно удалить пункт StartMenu : %s (%d)"));
}

int uninstCleanStartMenu() {
  setupPace(300);
  startMenuDir.clear();
  startMenuFolder = -1;
  // Shortcuts are made only on the computer the installer runs on, never on
  // a network target: the ones here may belong to a local installation.
  if (ctx.networkMode) return 1;
  char buffer[1026] = {};
  GetPrivateProfileSectionA("Start Menu", buffer, 1024, serverIni());
  uninstForEachLine(buffer, [](const char* line) { uninstRemoveStartMenuItem(line); });
  if (startMenuFolder == -1 || startMenuDir.empty() || !ctx.removeEnabled) return 1;
  return uninstDeleteMenuEntry(
      startMenuDir.c_str(), startMenuFolder, true,
      tr("Error deleting Start Menu directory %s (%d)", "Невозможно удалить подкаталог StartMenu : %s (%d)"));
}

int uninstRemoveFiles() {
  FixedText<520> base(ctx.prevInstallDir);
  if (base.back() == '\\') base = base.view().substr(0, base.size() - 1);

  constexpr std::size_t kSectionBytes = 1048576;
  std::unique_ptr<char[]> buffer;
  try {
    buffer = std::make_unique<char[]>(kSectionBytes + 2);
  } catch (const std::bad_alloc&) {
    guiMessageBox(tr("Out of memory!", "Недостаточно памяти!"), fileRemovalCaption(), MB_ICONERROR);
    return 0;
  }
  GetPrivateProfileSectionA("Files", buffer.get(), kSectionBytes, serverIni());

  // The paths, each ended by a NUL, in the order of the section.
  PkfNamesBuilder paths;
  bool listed = true;
  uninstForEachLine(buffer.get(), [&](const char* whole) {
    if (!listed) return;
    const FixedText<260> line(whole);
    const std::size_t eq = line.view().find('=');
    if (eq == std::string_view::npos) return;
    const FixedText<260> name(line.view().substr(0, eq));
    const FixedText<260> entry(line.view().substr(eq + 1));
    char type[50] = {};
    GetPrivateProfileStringA(entry.c_str(), "Type", "", type, sizeof type, serverIni());
    if (lstrcmpiA(type, "dir") == 0) return;
    char dirText[260] = {};
    GetPrivateProfileStringA(entry.c_str(), "Dir", "", dirText, sizeof dirText, serverIni());
    std::string_view dir(dirText);
    if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
    if (!dir.empty() && dir.front() == '\\') dir.remove_prefix(1);
    FixedText<1044> path;
    if (dir.empty())
      path.format("%s\\%s", base.c_str(), name.c_str());
    else
      path.format("%s\\%.*s\\%s", base.c_str(), static_cast<int>(dir.size()), dir.data(), name.c_str());
    try {
      paths.add(path.view());
    } catch (const std::bad_alloc&) {
      guiMessageBox(tr("File list: no memory!", "Список файлов: недостаточно памяти!"), fileRemovalCaption(),
                    MB_ICONERROR);
      listed = false;
    }
  });
  if (!listed) return 0;
  if (!ctx.removeEnabled) return 1;

  for (const char* path : PkfNames(paths.data())) {
    // The installed script goes last, even when it lists itself: a removal
    // that stops on a file must find it again when it is repeated.
    if (lstrcmpiA(path, serverIni()) == 0) continue;
    // The installed script lies where every local user may write: a name
    // that leads outside the installation directory is never deleted.
    const char* rel = path + base.size() + 1;
    DWORD error = ERROR_ACCESS_DENIED;
    if (pathIsPlainBelow(base.c_str(), rel)) {
      if (fsDeleteFile(path)) {
        logEventF("file", "deleted %s", path);
        continue;
      }
      error = GetLastError();
    }
    if (uninstIsGone(error)) continue;
    guiMessageBoxF(fileRemovalCaption(), MB_ICONERROR,
                   tr("Cannot delete file '%s' - error %u", "Ошибка удаления файла %s (%u)"), path,
                   static_cast<unsigned>(error));
    return 0;
  }
  if (!uninstRemoveUninstaller(base.c_str())) return 0;
  if (fsDeleteFile(serverIni())) logEventF("file", "deleted %s", serverIni());
  if (ctx.fullRemoval) {
    fsDeleteTree(base.c_str());
    if (GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES)
      logEventF("file", "deleted the tree %s", base.c_str());
  }
  return 1;
}

namespace {

// Set when the uninstaller's own file, still running, could only be marked
// for deletion at the next restart (its directory with it).
bool uninstallerAtRestart = false;

}  // namespace

int uninstRemoveUninstaller(const char* base) {
  FixedText<560> path;
  path.format("%s\\%s", base, kUninstallerName);
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
  DWORD error = ERROR_ACCESS_DENIED;
  if (pathIsPlainBelow(base, kUninstallerName)) {
    FixedText<520> self;
    GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.capacity));
    self.seal();
    if (fsSameFile(self.c_str(), path.c_str())) {
      // A running program's file cannot be deleted, but it can be moved: into
      // the run's own temporary directory, which goes at exit.
      FixedText<560> stem, away;
      stem.format("%s\\tsuninst", ctx.tempDir.c_str());
      if (!ctx.tempDir.empty() &&
          fsWithNewName(stem.view(), ".exe", away, [&](const char* name) { return fsMoveFile(path.c_str(), name); })) {
        logEventF("file", "moved %s to %s: a running program's file cannot be deleted", path.c_str(), away.c_str());
        return 1;
      }
      // On another drive than the temporary directory: at the next restart.
      if (fsDeleteTreeAtRestart(path.c_str(), logRestartMark)) {
        ctx.restartNeeded = uninstallerAtRestart = true;
        return 1;
      }
    } else if (fsDeleteFile(path.c_str())) {
      logEventF("file", "deleted %s", path.c_str());
      return 1;
    }
    error = GetLastError();
  }
  if (uninstIsGone(error)) return 1;
  guiMessageBoxF(fileRemovalCaption(), MB_ICONERROR,
                 tr("Cannot delete file '%s' - error %u", "Ошибка удаления файла %s (%u)"), path.c_str(),
                 static_cast<unsigned>(error));
  return 0;
}

int uninstCheckTreeGone() {
  if (!ctx.fullRemoval || !ctx.removeEnabled) return 1;
  FixedText<520> base(ctx.prevInstallDir);
  if (base.back() == '\\') base = base.view().substr(0, base.size() - 1);
  if (GetFileAttributesA(base.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
  // What is left is the running uninstaller, already marked: the directory
  // follows it at the next restart.
  if (uninstallerAtRestart && fsDeleteTreeAtRestart(base.c_str(), logRestartMark)) return 1;
  guiMessageBoxF(fileRemovalCaption(), MB_ICONERROR,
                 tr("Not everything could be deleted: %s still holds files or directories.",
                    "Удалить всё не удалось: в каталоге %s остались файлы или каталоги."),
                 base.c_str());
  return 0;
}

void uninstCleanRegistry() {
  if (ctx.removeEnabled) {
    const LONG entry = RegDeleteKeyA(ctx.registryRoot, kUninstallKey);
    if (entry == ERROR_SUCCESS) logEventF("registry", "deleted HKLM\\%s", kUninstallKey);
    else if (entry != ERROR_FILE_NOT_FOUND)
      uninstShortError(tr("Cannot delete registry key HKLM\\%s (%u)", "Невозможно удалить ключ реестра HKLM\\%s (%u)"),
                       kUninstallKey, static_cast<unsigned>(entry));
  }
  UniqueRegKey key;
  const LONG opened = RegOpenKeyA(ctx.registryRoot, kProductKey, key.put());
  if (opened != ERROR_SUCCESS) {
    uninstShortError(tr("Cannot open registry key HKLM\\%s (%u)", "Невозможно открыть ключ реестра HKLM\\%s (%u)"),
                     kProductKey, static_cast<unsigned>(opened));
    return;
  }
  if (!ctx.removeEnabled) return;
  const LONG deleted = RegDeleteValueA(key.get(), ctx.regValueName.c_str());
  if (deleted == ERROR_SUCCESS)
    logEventF("registry", "deleted HKLM\\%s\\%s", kProductKey, ctx.regValueName.c_str());
  if (deleted != ERROR_SUCCESS)
    uninstShortError(tr("Cannot delete registry value HKLM\\%s\\%s (%u)",
                        "Невозможно удалить значение из реестра HKLM\\%s\\%s (%u)"),
                     kProductKey, ctx.regValueName.c_str(), static_cast<unsigned>(deleted));
}

int uninstRun() {
  if (ctx.fullRemoval) {
    FixedText<520> dir(ctx.prevInstallDir);
    if (dir.back() == '\\') dir = dir.view().substr(0, dir.size() - 1);
    if (guiAskF(BoxQuestion::fullRemoval, tr("Attention!", "Внимание!"), MB_YESNO | MB_ICONQUESTION,
                tr("You are going to perform full romval of software along with user data and configuration. \n"
                   "The whole directory %s will be deleted.\n"
                   "If you didn't back up that data, it can be lost completely.\n\nProceed?",
                   "Вы собираетесь совершить полное удаление пакета вместе с пользовательской конфигурацией и "
                   "текущими данными. \nКаталог %s будет удален целиком.\nЕсли резервное копирование этих "
                   "актуальных данных не совершалось, они будут потеряны безвозвратно. \n\nЖелаете продолжить "
                   "деинсталляцию?"),
                dir.c_str()) != IDYES)
      return 0;
  }
  ctx.cprtIndex = GetPrivateProfileIntA("Info", "Cprt", 0, serverIni());

  uninstStatus(tr("Removing services..", "Удаление служб.."));
  if (!uninstStopServices()) {
    uninstRestartServices();
    uninstServicesError();
    return 0;
  }
  uninstStatus(tr("Check running progs..", "Проверка работы ПО.."));
  // Nothing is deleted until the processes are gone: a No leaves the
  // installation as it was found, its services running again.
  if (!uninstWaitProcesses()) {
    uninstRestartServices();
    return 0;
  }
  if (!uninstRemoveServices()) {
    uninstServicesError();
    return 0;
  }
  uninstStatus(tr("Start menu cleanup..", "Очистка Старт-меню.."));
  if (!uninstCleanStartMenu()) return 0;
  uninstStatus(tr("File removal..", "Удаление файлов.."));
  if (!uninstRemoveFiles()) return 0;
  uninstStatus(tr("Registry cleanup..", "Очистка реестра.."));
  uninstCleanRegistry();
  // The installation is gone (its record with it) even when a full removal
  // could not take everything: the registry value goes, and the rest is
  // reported, never called a success.
  if (!uninstCheckTreeGone()) return 0;
  guiSetStatus(tr("Uninstall done.", "Деинсталляция завершена."));
  return 1;
}
