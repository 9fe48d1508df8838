/*
 * Reads setup's own command-line options into one file-wide RunOptions record, opens the log, and
 * checks the options as a whole. setupParseRunOption takes one argument at a time and only records
 * it, and setupNoteUnknownArg keeps the first dash argument that nothing took. setupBeginRun then
 * opens the log and, in an unattended run, routes message boxes to setupAnswerByRule.
 * setupCheckOptions afterwards rejects bad combinations: it shows the first problem it finds and
 * returns kErrOptions. Other modules reach the record through setupRunOptions.
 */
#include "control/options.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/box.h"
#include "base/context.h"
#include "base/errors.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/product.h"
#include "control/unattended.h"

namespace {

// Parsing only sets fields; whether they fit together is decided later, in setupCheckOptions.
RunOptions options;

// The text after `prefix` when `arg` starts with it (letter case aside).
const char* after(const char* arg, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  // For example, "-LOG:c:\x.log" with the prefix "-log:" gives "c:\x.log", while "-log" without
  // the colon gives nullptr.
  return _strnicmp(arg, prefix, n) == 0 ? arg + n : nullptr;
}

// Matches the whole argument, so "-s" does not take "-sections:..." and "-uninstall" does not take
// "-uninstall:full".
bool is(const char* arg, const char* option) { return lstrcmpiA(arg, option) == 0; }

// A full path: a drive and its root, or a computer and a share.
bool isFullPath(const char* path) {
  // Or-ing 0x20 folds an upper-case letter to lower case, so one range test covers both. "d:\x"
  // passes, but the drive-relative "d:x" does not.
  const bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\';
  if (drive) return true;
  if (path[0] != '\\' || path[1] != '\\' || path[2] == '\\' || path[2] == '\0') return false;
  const char* share = std::strchr(path + 2, '\\');
  return share && share[1] != '\0' && share[1] != '\\';
}

void noteUnattended(const char* arg) {
  // Only the first such option is kept, for the one message that setupCheckOptions gives.
  if (options.firstUnattended.empty()) options.firstUnattended = arg;
}

// Returns kErrOptions so that a check can hand the result straight back.
int wrongOptions(const char* english, const char* russian, const char* what) {
  guiErrorBoxF(tr(english, russian), what);
  return kErrOptions;
}

void showHelp() {
  guiMessageBox(
      tr("Options:\n"
         "-s\t\tunattended: no wizard, no message box\n"
         "-dir:PATH\tinstallation directory (default: the previous\n\t\tinstallation's, else the package's default)\n"
         "-sections:NAME,NAME\tthe sections to install of those the wizard\n\t\toffers (default: as the wizard ticks them)\n"
         "-noservices\tdo not install the services\n"
         "-overwrite\treplace files newer than the package's\n"
         "-finish:N,N\trun the finish actions N (1 to 8)\n"
         "-uninstall\tremove the installed package\n"
         "-uninstall:full\tremove it with the user's data\n"
         "-log:FILE\tlog the run to FILE (also without -s)\n"
         "-en\t\tEnglish texts\n"
         "-nr\t\tremove nothing when uninstalling\n"
         "-?\t\tthis text",
         "Параметры:\n"
         "-s\t\tавтоматический режим: без мастера и сообщений\n"
         "-dir:ПУТЬ\tкаталог установки (по умолчанию: каталог\n\t\tпредыдущей установки, иначе каталог пакета)\n"
         "-sections:ИМЯ,ИМЯ\tустанавливаемые компоненты из предлагаемых\n\t\tмастером (по умолчанию: как отмечает мастер)\n"
         "-noservices\tне устанавливать службы\n"
         "-overwrite\tзаменять файлы новее файлов пакета\n"
         "-finish:N,N\tвыполнить завершающие действия N (1-8)\n"
         "-uninstall\tудалить установленный пакет\n"
         "-uninstall:full\tудалить вместе с пользовательскими данными\n"
         "-log:ФАЙЛ\tжурнал работы в ФАЙЛ (и без -s)\n"
         "-en\t\tанглийские тексты\n"
         "-nr\t\tпри удалении ничего не удалять\n"
         "-?\t\tэтот текст"),
      ctx.productLongName.c_str(), MB_ICONINFORMATION);
}

}  // namespace

RunOptions& setupRunOptions() { return options; }

bool setupParseRunOption(const char* arg) {
  const char* rest = nullptr;
  // "-s", "-?" and "-log:" are taken without -s; every other option here is noted as one that
  // needs it. A repeated option overwrites the earlier value, but firstUnattended keeps the first.
  if (is(arg, "-s")) {
    ctx.silent = true;
  } else if (is(arg, "-?")) {
    options.help = true;
  } else if ((rest = after(arg, "-log:"))) {
    options.logGiven = true;
    options.logPath = rest;
  } else if ((rest = after(arg, "-dir:"))) {
    noteUnattended(arg);
    options.dirGiven = true;
    options.dir = rest;
  } else if ((rest = after(arg, "-sections:"))) {
    noteUnattended(arg);
    options.sectionsGiven = true;
    options.sections = rest;
  } else if ((rest = after(arg, "-finish:"))) {
    noteUnattended(arg);
    options.finishGiven = true;
    options.finish = rest;
  } else if (is(arg, "-noservices")) {
    noteUnattended(arg);
    options.noServices = true;
  } else if (is(arg, "-overwrite")) {
    noteUnattended(arg);
    options.overwrite = true;
  } else if (is(arg, "-uninstall")) {
    noteUnattended(arg);
    options.uninstall = UninstallOption::normal;
  } else if (is(arg, "-uninstall:full")) {
    noteUnattended(arg);
    options.uninstall = UninstallOption::full;
  } else {
    // Nothing in options changes for an argument that this does not take.
    return false;
  }
  return true;
}

void setupNoteUnknownArg(const char* arg) {
  // Only arguments that start with a dash count, and only the first one is kept.
  if (arg[0] == '-' && options.firstUnknown.empty()) options.firstUnknown = arg;
}

// For example, "1,3" ticks entries 0 and 2, and "1,1" is accepted. "12", "9", "" and "1," are
// refused.
bool setupFinishNumbers(const char* list, bool (&chosen)[8]) {
  for (bool& c : chosen) c = false;
  const char* p = list;
  do {
    if (*p < '1' || *p > '8' || (p[1] != ',' && p[1] != '\0')) return false;
    chosen[*p - '1'] = true;
    p += p[1] == ',' ? 2 : 1;
  } while (*p);
  // A list that ends in a comma leaves the loop at its end with the comma just before it, so it is
  // refused here.
  return p[-1] != ',';
}

bool setupDefaultLogPath(FixedText<520>& path) {
  // The system's own Windows directory (not a Terminal Server user's copy of
  // it), looked up by name: Windows before 2000 lacks the function.
  using Fn = UINT(WINAPI*)(LPSTR, UINT);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto systemWindows = kernel ? reinterpret_cast<Fn>(GetProcAddress(kernel, "GetSystemWindowsDirectoryA")) : nullptr;
  char windows[MAX_PATH] = {};
  const UINT n = systemWindows ? systemWindows(windows, MAX_PATH) : GetWindowsDirectoryA(windows, MAX_PATH);
  path.clear();
  // Zero means failure. An n of MAX_PATH or more is the size the directory name would need, so the
  // buffer was too small.
  if (n == 0 || n >= MAX_PATH) return false;
  // No backslash is added after a directory name that already ends in one. For example, "C:\"
  // gives "C:\Temp\" followed by the log name.
  path.format("%s%sTemp\\%s", windows, windows[n - 1] == '\\' ? "" : "\\", kDefaultLogName);
  return true;
}

bool setupBeginRun() {
  // Set before the log is opened, so the error box below is also answered by rule instead of
  // waiting for a person.
  if (ctx.silent) guiSetBoxAnswerer(setupAnswerByRule);
  // An unattended run that names no log still leaves one where the
  // administrator of the machine finds it; one that cannot be written there
  // costs the run nothing.
  const bool byDefault = ctx.silent && !options.logGiven;
  FixedText<520> defaultPath;
  // There is no log for an interactive run without -log:, or for an empty -log:, which
  // setupCheckOptions reports later.
  if (!byDefault && (!options.logGiven || options.logPath.empty())) return true;
  if (byDefault && !setupDefaultLogPath(defaultPath)) return true;
  FixedText<2048> line("setup started with:");
  // Starts from 1, so the program's own path is left out of the logged command line.
  for (int i = 1; i < __argc; ++i) {
    line.append(" ");
    line.append(__argv[i]);
  }
  if (byDefault) {
    logOpenShared(defaultPath.c_str(), line.c_str());
    return true;
  }
  // If a log that was named explicitly cannot be written, start-up stops: the false becomes
  // kErrLog in the start-up sequence.
  if (logOpen(options.logPath.c_str(), line.c_str())) return true;
  guiErrorBoxF(tr("Cannot write the log file %s (%lu)!", "Невозможно записать журнал %s (%lu)!"),
               options.logPath.c_str(), GetLastError());
  return false;
}

int setupCheckOptions() {
  // Help comes first, so "-?" shows its text whatever else is wrong.
  if (options.help) {
    showHelp();
    return kSetupHelpShown;
  }
  // The uninstaller has no other road: "-s" alone removes, as the quiet
  // removal string asks.
  if (ctx.uninstaller && ctx.silent && options.uninstall == UninstallOption::none)
    options.uninstall = UninstallOption::normal;
  if (options.logGiven && options.logPath.empty())
    return wrongOptions("Option %s needs a file name.", "Для параметра %s нужно имя файла.", "-log:");
  // An interactive run refuses only the options that need -s; unknown options are let through.
  if (!ctx.silent) {
    if (!options.firstUnattended.empty())
      return wrongOptions("Option %s needs -s.", "Параметр %s допустим только вместе с -s.",
                          options.firstUnattended.c_str());
    return 0;
  }
  if (!options.firstUnknown.empty())
    return wrongOptions("Unknown option %s.", "Неизвестный параметр %s.", options.firstUnknown.c_str());
  // Without a name the computer browser would have to ask a person.
  if (ctx.networkMode && ctx.targetComputer.empty())
    return wrongOptions("Option %s needs a computer name with -s.",
                        "Параметр %s требует имени машины вместе с -s.", "-ni");
  // A removal takes no install options. Only the first one found, in this order, is named in the
  // message.
  if (options.uninstall != UninstallOption::none) {
    const char* extra = options.dirGiven        ? "-dir"
                        : options.sectionsGiven ? "-sections"
                        : options.noServices    ? "-noservices"
                        : options.overwrite     ? "-overwrite"
                        : options.finishGiven   ? "-finish"
                                                : nullptr;
    if (extra)
      return wrongOptions("Option %s cannot be combined with -uninstall.",
                          "Параметр %s нельзя сочетать с -uninstall.", extra);
    return 0;
  }
  // A relative or drive-relative path would depend on the current directory; isFullPath accepts
  // only a drive root path or a computer and share.
  if (options.dirGiven && !isFullPath(options.dir.c_str()))
    return wrongOptions("Option -dir: needs a full path (X:\\dir or \\\\computer\\share\\dir), not \"%s\".",
                        "Для параметра -dir: нужен полный путь (X:\\каталог или \\\\компьютер\\ресурс\\каталог), "
                        "а не \"%s\".",
                        options.dir.c_str());
  bool chosen[8];
  if (options.finishGiven && !setupFinishNumbers(options.finish.c_str(), chosen))
    return wrongOptions("Option -finish:%s: give finish action numbers 1 to 8, separated by commas.",
                        "Параметр -finish:%s: укажите номера действий от 1 до 8 через запятую.",
                        options.finish.c_str());
  return 0;
}
