// The package's services and drivers under the service manager, created as
// the installer creates them, from an installed copy of the package.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/orvnflt.h"
#include "package_test_util.h"
#include "zazizad/tsbase_format.h"

namespace {

using pkgtest::InstalledCopy;
using pkgtest::TestService;

// The process id keeps the services of concurrent runs apart, and the role keeps a test's own
// services apart. For example, pid 1234 with "Cfg" gives "OrvnTest1234Cfg".
std::string serviceName(const char* role) {
  return "OrvnTest" + std::to_string(GetCurrentProcessId()) + role;
}

// The record count comes from the staged file's header. A file shorter than the header leaves h
// value-initialized, so the result is 0.
std::uint32_t stagedRecordCount() {
  const std::string bytes = pkgtest::readAll(pkgtest::sectionsDir() + "\\Database\\tsbase.dat");
  tsbase::Header h{};
  if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
  return h.recordCount;
}

// Settings lines of a configuration file: key=value, not a comment.
int settingsIn(const std::string& path) {
  // Counts non-empty lines that do not start with # or ; and that contain '='. Of "port=1", "#
  // x=1" and "", only the first counts.
  int n = 0;
  for (const auto& line : pkgtest::splitLines(pkgtest::readAll(path)))
    if (!line.empty() && line[0] != '#' && line[0] != ';' && line.find('=') != std::string::npos) ++n;
  return n;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Services, MainServiceHoldsMutexAndEngineWhileItRuns) {
  InstalledCopy inst("services");
  // The mutex must be free before anything starts, so the held and free results later come from
  // these services alone.
  ASSERT_FALSE(pkgtest::packageMutexHeld()) << "another program of the package is running";

  TestService config(serviceName("Cfg"), SERVICE_WIN32_OWN_PROCESS, inst.path("orvncfg.exe"));
  ASSERT_TRUE(config.created()) << config.createError();
  // A service dependency list ends with two nulls: the appended '\0' plus the terminator that
  // c_str supplies.
  const std::string dependency = config.name() + '\0';
  TestService server(serviceName("Srv"), SERVICE_WIN32_OWN_PROCESS, inst.path("orvnsrv.exe"),
                     dependency.c_str());
  ASSERT_TRUE(server.created()) << server.createError();

  // The configuration service must be running before the server, which depends on it, is started.
  ASSERT_EQ(config.start(), 0u);
  ASSERT_EQ(config.waitFor(SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_EQ(server.start(), 0u);
  ASSERT_EQ(server.waitFor(SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));

  // The process is captured while it runs, so the test can wait for the process itself to end
  // rather than only for the stopped state.
  const pkgtest::ServiceProcess serverProcess(server.handle());
  ASSERT_TRUE(serverProcess.valid());
  EXPECT_TRUE(pkgtest::packageMutexHeld());
  // While the server runs, zazizadOpenError must report a sharing violation for the engine. Once
  // the process has ended it reports 0.
  EXPECT_EQ(pkgtest::zazizadOpenError(inst.path("zazizad.dll")),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const std::string serverLog = pkgtest::readAll(inst.path("Logs\\orvnsrv.log"));
  // The expected line is built from the staged header. For example, 5000 records gives "database
  // 5000 records, data ok, index ok".
  EXPECT_TRUE(contains(serverLog, "database " + std::to_string(stagedRecordCount()) +
                                      " records, data ok, index ok"))
      << serverLog;
  EXPECT_TRUE(contains(serverLog, server.name() + " running")) << serverLog;
  const std::string configLog = pkgtest::readAll(inst.path("Logs\\orvncfg.log"));
  // The configuration log must report the same number of settings that settingsIn counts in the
  // installed file.
  EXPECT_TRUE(contains(configLog, std::to_string(settingsIn(inst.path("Config\\orvnsrv.cfg"))) +
                                      " settings from Config\\orvnsrv.cfg"))
      << configLog;

  // The configuration service alone still keeps the package in use. The
  // engine is free once the server's process has ended.
  ASSERT_EQ(server.stop(), 0u);
  ASSERT_EQ(server.waitFor(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(serverProcess.waitForEnd());
  EXPECT_EQ(pkgtest::zazizadOpenError(inst.path("zazizad.dll")), 0u);
  EXPECT_TRUE(pkgtest::packageMutexHeld());
  EXPECT_TRUE(contains(pkgtest::readAll(inst.path("Logs\\orvnsrv.log")), server.name() + " stopped"));

  ASSERT_EQ(config.stop(), 0u);
  ASSERT_EQ(config.waitFor(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  // The mutex is free only after both services have stopped.
  EXPECT_FALSE(pkgtest::packageMutexHeld());

  // Looking each name up after deletion confirms that no test service is left behind.
  EXPECT_TRUE(server.deleteNow());
  EXPECT_TRUE(config.deleteNow());
  EXPECT_FALSE(pkgtest::serviceExists(serviceName("Srv")));
  EXPECT_FALSE(pkgtest::serviceExists(serviceName("Cfg")));
}

TEST(Services, ServerWithoutItsEngineDoesNotRun) {
  InstalledCopy inst("no-engine");
  // Deleting the engine leaves the server image without a library it imports.
  ASSERT_TRUE(DeleteFileA(inst.path("zazizad.dll").c_str()));
  TestService server(serviceName("Broken"), SERVICE_WIN32_OWN_PROCESS, inst.path("orvnsrv.exe"));
  ASSERT_TRUE(server.created()) << server.createError();
  const DWORD error = server.start();
  // Starting may fail at once with a nonzero error, or succeed and then stop. In both cases the
  // final state must be stopped and the mutex must not be held.
  if (error == 0) {
    // Started as a process, it cannot run without the engine it imports.
    EXPECT_EQ(server.waitFor(SERVICE_RUNNING), static_cast<DWORD>(SERVICE_STOPPED));
  }
  EXPECT_EQ(server.state(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(pkgtest::packageMutexHeld());
}

// The administration tool is a package program that is not a service: while
// its window is open the installer must see the package in use.
TEST(Services, AdministrationToolKeepsThePackageInUseWhileOpen) {
  InstalledCopy inst("admin");
  ASSERT_FALSE(pkgtest::packageMutexHeld()) << "another program of the package is running";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The path is quoted so that spaces stay inside the program name. CreateProcessA may modify the
  // command line, so it gets the writable buffer from data().
  std::string cmd = inst.path("tsadmin.exe");
  cmd.insert(cmd.begin(), '"');
  cmd.push_back('"');
  ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             inst.dir().c_str(), &si, &pi))
      << GetLastError();
  // Only the process handle is used, so the thread handle is closed at once.
  CloseHandle(pi.hThread);
  HWND window = nullptr;
  // Polls for the window by title up to 600 times at 100 ms intervals, about one minute in all.
  for (int i = 0; i < 600 && !window; ++i) {
    window = FindWindowA(nullptr, "TessalyWorks Server Administration");
    if (!window) Sleep(100);
  }
  EXPECT_NE(window, nullptr);
  EXPECT_TRUE(pkgtest::packageMutexHeld());
  EXPECT_EQ(pkgtest::zazizadOpenError(inst.path("zazizad.dll")),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // WM_COMMAND with IDCANCEL asks the window to close. If the process has not ended within 60 s it
  // is terminated, so it does not outlive the test.
  if (window) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(pkgtest::packageMutexHeld());
}

// Returns the driver's identify text, or a failure text built from GetLastError. The device is
// opened without sharing. The output size leaves one zeroed byte, so the text is always
// null-terminated.
std::string driverAnswer() {
  HANDLE dev = CreateFileA(kOrvnFltDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (dev == INVALID_HANDLE_VALUE) return "no device (" + std::to_string(GetLastError()) + ")";
  char text[64] = {};
  DWORD got = 0;
  const BOOL ok = DeviceIoControl(dev, kIoctlOrvnFltIdentify, nullptr, 0, text, sizeof text - 1, &got, nullptr);
  CloseHandle(dev);
  return ok ? std::string(text) : "no answer (" + std::to_string(GetLastError()) + ")";
}

TEST(Drivers, The32BitDriverRunsAndAnswersThroughItsDevice) {
  InstalledCopy inst("driver32");
  TestService driver(serviceName("Flt"), SERVICE_KERNEL_DRIVER, inst.path("Drivers\\orvnflt.sys"));
  ASSERT_TRUE(driver.created()) << driver.createError();
  ASSERT_EQ(driver.start(), 0u);
  EXPECT_EQ(driver.state(), static_cast<DWORD>(SERVICE_RUNNING));
  // With Version "1.9" the expected answer is "OrvnFlt 1.9 x86".
  EXPECT_EQ(driverAnswer(), "OrvnFlt " + pkgtest::iniString("Info", "Version") + " x86");

  ASSERT_EQ(driver.stop(), 0u);
  EXPECT_EQ(driver.waitFor(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  // Error 2 is ERROR_FILE_NOT_FOUND: once the driver has stopped, its device no longer exists.
  EXPECT_EQ(driverAnswer(), "no device (2)");
  EXPECT_TRUE(driver.deleteNow());
}

// This prefix is 32-bit Windows: the 64-bit image is the driver that cannot start.
TEST(Drivers, The64BitDriverCannotStartOn32BitWindows) {
  InstalledCopy inst("driver64");
  TestService driver(serviceName("Flt64"), SERVICE_KERNEL_DRIVER,
                     inst.path("Drivers\\orvnflt64.sys"));
  ASSERT_TRUE(driver.created()) << driver.createError();
  const DWORD error = driver.start();
  EXPECT_NE(error, 0u);
  // Any nonzero error passes, so the actual code is printed for the log.
  std::printf("starting the 64-bit driver failed with error %lu\n", error);
  EXPECT_EQ(driver.state(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(driverAnswer(), "no device (2)");
}

}  // namespace
