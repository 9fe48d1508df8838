// tsadmin.exe: the server's administration tool. It shows the state of the
// package's services and driver and of the database, and starts or stops the
// main server service. Like every program of the package it keeps the package
// mutex open while it runs.
//
//   tsadmin [/log]     /log lists the server's log instead of the state
#include <windows.h>

#include <string>
#include <vector>

#include "admin/tsadmin_ids.h"
#include "common/win.h"
#include "driver/orvnflt.h"
#include "zazizad/zazizad.h"

namespace {

constexpr char kServer[] = "OrvnServer";
constexpr char kConfig[] = "OrvnConfig";
constexpr char kDriver32[] = "OrvnFlt";
constexpr char kDriver64[] = "OrvnFlt64";

struct Texts {
  const char* title;
  const char* refresh;
  const char* start;
  const char* stop;
  const char* close;
  const char* installDir;
  const char* notInstalled;
  const char* noAccess;
  const char* states[8];  // by SERVICE_* state, index 0 unused
  const char* database;
  const char* noDatabase;
  const char* subscribers;
  const char* intact;
  const char* damaged;
  const char* driverAnswer;
  const char* driverSilent;
  const char* serverLog;
  const char* noLog;
  const char* failed;
};

// Russian texts are code page 1251 in the binary (the build compiles this
// file with that execution character set).
const Texts english = {
    "TessalyWorks Server Administration", "Refresh", "Start server", "Stop server", "Close",
    "Installation: ", "not installed", "cannot be queried",
    {"", "stopped", "starting", "stopping", "running", "continuing", "pausing", "paused"},
    "Database: ", "no database", " subscribers, ", "intact", "DAMAGED", "Driver answers: ", "Driver device absent",
    "Server log:", "The server has not written a log yet.", "Failed, error "};
const Texts russian = {
    "Администрирование сервера TessalyWorks", "Обновить", "Запустить сервер",
    "Остановить сервер", "Закрыть", "Установка: ", "не установлена", "недоступна",
    {"", "остановлена", "запускается", "останавливается", "работает", "продолжается",
     "приостанавливается", "приостановлена"},
    "База данных: ", "нет базы данных", " абонентов, ", "в порядке", "ПОВРЕЖДЕНА", "Драйвер отвечает: ",
    "Устройство драйвера отсутствует", "Журнал сервера:", "Сервер ещё не вёл журнал.",
    "Ошибка, код "};

// Only the primary language is compared, so every Russian sublanguage gets Russian texts and every
// other language gets English.
const Texts& texts() {
  return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_RUSSIAN ? russian : english;
}

// Set once in WinMain before the dialog opens. It decides whether fill shows the log or the state.
bool showLog = false;

// Returns the state word, or notInstalled when the service does not exist. A null manager and
// every other failure give noAccess.
std::string serviceState(SC_HANDLE manager, const char* name) {
  if (!manager) return texts().noAccess;
  orvn::ServiceHandle svc(OpenServiceA(manager, name, SERVICE_QUERY_STATUS));
  if (!svc)
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? texts().notInstalled
                                                          : texts().noAccess;
  SERVICE_STATUS status;
  // states has 8 entries, indexed by the SERVICE_* values 1 to 7. A larger value would read past
  // the array.
  if (!QueryServiceStatus(svc.get(), &status) || status.dwCurrentState > 7)
    return texts().noAccess;
  return texts().states[status.dwCurrentState];
}

std::string driverAnswer() {
  orvn::FileHandle dev(CreateFileA(kOrvnFltDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  // The device opens only while the driver is loaded, so a failure here reads as "absent".
  if (!dev) return texts().driverSilent;
  char text[64] = {};
  DWORD got = 0;
  // One byte less than the zero-filled buffer is offered, so the text stays NUL-terminated even
  // when the driver fills every offered byte.
  if (!DeviceIoControl(dev.get(), kIoctlOrvnFltIdentify, nullptr, 0, text, sizeof text - 1, &got,
                       nullptr))
    return texts().driverSilent;
  return std::string(texts().driverAnswer) + text;
}

std::vector<std::string> stateLines() {
  const std::string dir = orvn::moduleDir();
  // The installation directory, then a blank separator line.
  std::vector<std::string> lines{std::string(texts().installDir) + dir, ""};
  orvn::ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  for (const char* name : {kServer, kConfig, kDriver32, kDriver64})
    lines.push_back(std::string(name) + ": " + serviceState(manager.get(), name));
  lines.push_back(driverAnswer());
  lines.emplace_back();

  // A false return from zzdCheckBase gives the "no database" line. Otherwise the base counts as
  // damaged when either the data or the index check fails.
  ZzdBaseInfo info;
  const std::string data = dir + "Data\\Main\\tsbase.dat";
  const std::string index = dir + "Data\\Main\\tsbase.idx";
  if (zzdCheckBase(data.c_str(), index.c_str(), &info))
    lines.push_back(std::string(texts().database) + std::to_string(info.recordCount) + texts().subscribers +
                    (info.dataOk && info.indexOk ? texts().intact : texts().damaged));
  else
    lines.push_back(std::string(texts().database) + texts().noDatabase);
  lines.push_back(zzdVersion());
  return lines;
}

// Splits the log at LF and drops a trailing CR. Empty lines in the middle are kept. For "a\r\nb\n"
// the pieces are "a" and "b", and the final newline adds no empty line because pos then equals the
// size.
std::vector<std::string> logLines() {
  std::string text;
  std::vector<std::string> lines{texts().serverLog};
  if (!orvn::readFile(orvn::moduleDir() + "Logs\\orvnsrv.log", text)) {
    lines.push_back(texts().noLog);
    return lines;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may have no newline and runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

void fill(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_STATUS);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  // The vector chosen by the conditional is a temporary that lives for the whole loop.
  for (const auto& line : showLog ? logLines() : stateLines())
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  // 1200 pixels lets the list scroll sideways for long log lines.
  SendMessageA(list, LB_SETHORIZONTALEXTENT, 1200, 0);
}

// On failure it shows the error code. Either way it waits half a second and refreshes, so the list
// shows the state after the request.
void controlServer(HWND dlg, bool start) {
  orvn::ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  orvn::ServiceHandle svc(manager ? OpenServiceA(manager.get(), kServer,
                                                 SERVICE_START | SERVICE_STOP)
                                  : nullptr);
  SERVICE_STATUS status;
  const bool ok = svc && (start ? StartServiceA(svc.get(), 0, nullptr)
                                : ControlService(svc.get(), SERVICE_CONTROL_STOP, &status));
  if (!ok) {
    const std::string text = texts().failed + std::to_string(GetLastError());
    MessageBoxA(dlg, text.c_str(), texts().title, MB_OK | MB_ICONHAND);
  }
  Sleep(500);
  fill(dlg);
}

// Returning FALSE for unhandled messages leaves them to the default dialog handling.
INT_PTR CALLBACK dialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowTextA(dlg, texts().title);
      SetDlgItemTextA(dlg, IDC_REFRESH, texts().refresh);
      SetDlgItemTextA(dlg, IDC_START_SERVER, texts().start);
      SetDlgItemTextA(dlg, IDC_STOP_SERVER, texts().stop);
      SetDlgItemTextA(dlg, IDCANCEL, texts().close);
      // The labels are set before the first fill.
      fill(dlg);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_REFRESH:
          fill(dlg);
          return TRUE;
        case IDC_START_SERVER:
        case IDC_STOP_SERVER:
          controlServer(dlg, LOWORD(wp) == IDC_START_SERVER);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) {
  const orvn::KernelHandle mutex = orvn::openPackageMutex();
  // The whole command line is compared case-insensitively, so only "/log" on its own selects the
  // log.
  showLog = cmdLine && _stricmp(cmdLine, "/log") == 0;
  // The mutex stays open until the dialog closes and WinMain returns.
  return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                          dialogProc, 0));
}
