/*
 * Runs one ServiceProgram as the process's own service. runService hands serviceMain to the
 * dispatcher; serviceMain registers controlHandler, reports start-pending and calls start, then
 * blocks on the stopRequested event until a stop or shutdown control sets it, and finally calls
 * stop. The file-scope reporter, stopRequested event and current pointer are shared between the
 * ServiceMain thread and the control handler. Each outcome is written to the program's log through
 * serviceLog.
 */
#include "common/service.h"

#include <cstdio>

#include "common/win.h"

namespace orvn {
namespace {

// The dispatcher calls ServiceMain without a context, so the one program of
// this process is reached through this pointer, set before dispatching.
ServiceProgram* current = nullptr;

// Builds a complete SERVICE_STATUS on every report. attach must come before the first report,
// since report sends to whatever handle is stored.
class StatusReporter {
 public:
  void attach(SERVICE_STATUS_HANDLE h) { handle_ = h; }
  void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD specific = 0, DWORD waitHint = 0) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown controls are accepted only while running, so the manager refuses them
    // during start or stop.
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = specific ? ERROR_SERVICE_SPECIFIC_ERROR : exitCode;
    s.dwServiceSpecificExitCode = specific;
    // Only pending states get a checkpoint, and it rises on each pending report so the manager
    // sees progress. Other states send 0, but the counter keeps its value.
    s.dwCheckPoint = (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? ++checkPoint_ : 0;
    s.dwWaitHint = waitHint;
    SetServiceStatus(handle_, &s);
  }

 private:
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  DWORD checkPoint_ = 0;
};

StatusReporter reporter;
KernelHandle stopRequested;

// Stop and shutdown both report stop-pending and wake serviceMain. Interrogate needs no work.
DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      reporter.report(SERVICE_STOP_PENDING, NO_ERROR, 0, 3000);
      SetEvent(stopRequested.get());
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "";
  SERVICE_STATUS_HANDLE h = RegisterServiceCtrlHandlerExA(name, controlHandler, nullptr);
  if (!h) return;
  reporter.attach(h);
  reporter.report(SERVICE_START_PENDING, NO_ERROR, 0, 3000);

  const std::string dir = moduleDir();
  stopRequested.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::string failure;
  if (!stopRequested) failure = "cannot create the stop event";
  // A false return with an empty failure gets a generic text. A true return that still filled in
  // failure also ends the service.
  if (failure.empty() && !current->start(dir, failure) && failure.empty()) failure = "start failed";
  if (!failure.empty()) {
    serviceLog(dir, current->logName(), std::string(name) + " not started: " + failure);
    // A specific code of 1 makes report send ERROR_SERVICE_SPECIFIC_ERROR with 1 as the service
    // code.
    reporter.report(SERVICE_STOPPED, NO_ERROR, 1);
    return;
  }
  serviceLog(dir, current->logName(), std::string(name) + " running");
  reporter.report(SERVICE_RUNNING);

  WaitForSingleObject(stopRequested.get(), INFINITE);
  // Each progress call re-reports stop-pending with a 3-second hint, raising the checkpoint.
  current->stop([] { reporter.report(SERVICE_STOP_PENDING, NO_ERROR, 0, 3000); });
  serviceLog(dir, current->logName(), std::string(name) + " stopped");
  reporter.report(SERVICE_STOPPED);
}

}  // namespace

void serviceLog(const std::string& installDir, const char* logName, const std::string& text) {
  const std::string logs = installDir + "Logs";
  CreateDirectoryA(logs.c_str(), nullptr);
  appendLine(logs + "\\" + logName, timeStamp() + " " + text);
}

int runService(ServiceProgram& program, const char* displayName) {
  current = &program;
  // The table entry takes a non-const name, hence the writable array.
  char empty[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{empty, serviceMain}, {nullptr, nullptr}};
  // Blocks until the service has stopped.
  if (StartServiceCtrlDispatcherA(table)) return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
    std::fprintf(stderr,
                 "%s runs as a Windows service and is started by the service manager;\n"
                 "install the server package with its setup program.\n",
                 displayName);
  else
    std::fprintf(stderr, "%s: cannot connect to the service manager (error %lu)\n", displayName,
                 error);
  return 1;
}

}  // namespace orvn
