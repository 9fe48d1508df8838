/*
 * Runs the installer's service code against the real service control manager, using scripts that
 * the tests write themselves. Each test writes a script into a temporary directory and reads it
 * with setupReadServices to fill the definition and environment tables. It then installs, starts,
 * stops, removes or restores services through those tables and checks both the return values and
 * what the manager reports. Message boxes are answered in advance through BoxScript, and the tests
 * inspect its record of the boxes shown. The fixture adds the process id to every service name,
 * deletes each service in TearDown and clears the tables so the next test starts empty.
 */
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/pause.h"
#include "engine/install/services.h"
#include "win_test_util.h"

namespace {

// Splits a list of NUL-separated strings, ended by an empty string, into a vector. A null pointer
// or an empty first string gives an empty vector. For "A\0B\0\0" the pointer steps past each
// string and its NUL, which yields {"A","B"}, and the loop stops at the final empty string.
std::vector<std::string> multiString(const char* list) {
  std::vector<std::string> out;
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    resetForServices();
    script_ = dir_.path() + "\\orvnserv.ini";
    // The process id becomes the suffix of every service name, so two test runs on one machine
    // never create services with the same name.
    tag_ = std::to_string(GetCurrentProcessId());
  }
  void TearDown() override {
    // Quietly: a test may have removed its services already.
    for (const SvcEnv& e : setupSvcEnvs()) {
      // The environment table ends at the first entry without a definition, so the loop stops
      // there instead of walking unused slots.
      if (!e.def) break;
      removeTestService(e.def->name.get());
    }
    setupCloseServiceManager();
    // The tables are cleared only after the loop, because the loop reads the service names from
    // them.
    setupClearServiceTables();
    setupSetPauseFunction(nullptr);
  }
  void write(const std::string& text) { writeFile(script_, text); }
  // Turns a base such as "Main" into "Main1234" when the process id is 1234. This is the name the
  // service manager sees.
  std::string name(const char* base) const { return std::string(base) + tag_; }
  // A script with real services whose image is the test service.
  void serviceScript(const std::vector<std::string>& bases, const std::string& extra = "") {
    // Builds one definition list [ISvcs] and one service list [ISvcs0] that both name each base,
    // then one definition and one environment per base. Each definition has image testsvc.exe,
    // type 16 (own process), English and Russian display names, and start type 3. For {"A"} the
    // text holds "A=1", "A=A", a [Svc.A] section with n set to A plus the pid, and [Svcenv.A] with
    // s=3.
    std::string s = "[ISvcs]\n";
    for (const auto& b : bases) s += b + "=1\n";
    s += "[ISvcs0]\n";
    for (const auto& b : bases) s += b + "=" + b + "\n";
    for (const auto& b : bases)
      s += "[Svc." + b + "]\nn=" + name(b.c_str()) + "\nbin=testsvc.exe\ndne=Test " + b + "\ndnr=Тест " + b +
           "\nt=16\n[Svcenv." + b + "]\ns=3\n";
    write(extra + s);  // the first of two equal sections is the one read
    // Every test that uses this helper stops here if reading fails, so the tables are always
    // filled before any service call.
    ASSERT_EQ(setupReadServices(script_.c_str()), 1);
  }
  TempDir dir_{"svc"};
  std::string script_, tag_;
};

TEST_F(Services, TablesFromTheScript) {
  // Thirty extras plus the six named entries are more than the definition table takes; the index
  // checks further down show that it holds 32 entries.
  std::string defs = "[ISvcs]\nmain=1\ncfg=1\ndrv32=1\ndrv64=1\nnotype=1\nnobin=1\n";
  for (int i = 0; i < 30; ++i) defs += "extra" + std::to_string(i) + "=1\n";
  write(defs +
        "[Svc.main]\nn=TsMain\nbin=tsmain.exe\nap=bin\ndne=Main\ndnr=Главная\nt=16\n"
        "[Svc.cfg]\nn=TsCfg\nbin=tscfg.exe\nt=16\n"
        "[Svc.drv32]\nn=TsDrv\nbin=tsdrv.sys\nt=1\n"
        "[Svc.drv64]\nn=TsDrv64\nbin=tsdrv64.sys\nt=1\n"
        "[Svc.notype]\nn=TsNoType\nbin=x.exe\n"
        "[Svc.nobin]\nn=TsNoBin\nt=16\n"
        "[ISvcs0]\ncfg=auto\nmain=main\ndrv32=drv\nnotype=auto\n"
        "[ISvcs1]\nmain=demand\ndrv32=drv\n"
        "[ISvcs2]\ncfg=auto\nmain=main\ndrv64=drv\n"
        "[ISvcs3]\nnoequals\n"
        "[Svcenv.auto]\ns=2\n[Svcenv.main]\nd=TsCfg`TsDrv`Other\ns=2\n[Svcenv.drv]\ns=2\nsts=1\n[Svcenv.demand]\ns=3\n");
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    // The extras' sections are appended to the file one key at a time, after the lists and
    // definitions written above.
    WritePrivateProfileStringA(("Svc.extra" + n).c_str(), "n", ("Extra" + n).c_str(), script_.c_str());
    WritePrivateProfileStringA(("Svc.extra" + n).c_str(), "bin", "e.exe", script_.c_str());
    WritePrivateProfileStringA(("Svc.extra" + n).c_str(), "t", "16", script_.c_str());
  }
  // The service list depends on the master stop value and the bitness. As the cases and the last
  // block show, zero on 32-bit reads [ISvcs0], nonzero on 32-bit reads [ISvcs1], zero on 64-bit
  // reads [ISvcs2] and nonzero on 64-bit reads [ISvcs3]. Start types come from each entry's
  // [Svcenv.*] section, so "main=demand" yields 3 while "main=main" yields 2.
  struct Case {
    int master;
    bool is64;
    std::vector<std::string> names;
    std::vector<int> startTypes;
  } cases[] = {
      {0, false, {"TsCfg", "TsMain", "TsDrv"}, {2, 2, 2}},
      {5, false, {"TsMain", "TsDrv"}, {3, 2}},
      {0, true, {"TsCfg", "TsMain", "TsDrv64"}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    ctx.masterStopZazizad = c.master;
    ctx.is64BitWindows = c.is64;
    // Each case rereads the same script, so setupReadServices must rebuild the tables rather than
    // add to them.
    ASSERT_EQ(setupReadServices(script_.c_str()), 1);
    std::vector<std::string> names;
    std::vector<int> startTypes;
    // Only environments that have a definition are collected. "notype=auto" in [ISvcs0] has no
    // entered definition, which is why the first case lists three names and not four.
    for (const SvcEnv& e : setupSvcEnvs())
      if (e.def) {
        names.emplace_back(e.def->name.get());
        startTypes.push_back(e.startType);
      }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(startTypes, c.startTypes);
    EXPECT_EQ(setupHasServices(), 1);
  }
  ctx.masterStopZazizad = 0;
  ctx.is64BitWindows = false;
  setupReadServices(script_.c_str());
  // Definitions are stored in [ISvcs] order: main, cfg, drv32 and drv64 take slots 0 to 3, then
  // extra0 onward follow. Slot 31 therefore holds Extra27, and the last two extras are dropped.
  const auto& defsTable = setupSvcDefs();
  // "notype" and "nobin" are not entered; 32 of the 34 remaining fit.
  EXPECT_STREQ(defsTable[3].name.get(), "TsDrv64");
  EXPECT_STREQ(defsTable[4].name.get(), "Extra0");
  EXPECT_STREQ(defsTable[31].name.get(), "Extra27");
  EXPECT_STREQ(defsTable[0].subDir.get(), "bin");
  // "d=TsCfg`TsDrv`Other" becomes a NUL-separated list, which multiString splits back into names.
  // The entry without a "d=" line keeps a null pointer.
  EXPECT_EQ(multiString(setupSvcEnvs()[1].dependencies.get()), (std::vector<std::string>{"TsCfg", "TsDrv", "Other"}));
  EXPECT_EQ(setupSvcEnvs()[0].dependencies, nullptr);
  // startNow takes the "sts=1" of [Svcenv.drv], which belongs to the environment at index 2 of
  // [ISvcs0].
  EXPECT_EQ(setupSvcEnvs()[2].startNow, 1u);

  // Environment 3 has lines, none with "=": the message and an empty table.
  ctx.masterStopZazizad = 1;
  ctx.is64BitWindows = true;
  BoxScript boxes;
  // IDNO is queued for the box that reports the empty table, and the read then returns 0.
  boxes.answer(IDNO);
  EXPECT_EQ(setupReadServices(script_.c_str()), 0);
  EXPECT_EQ(setupHasServices(), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "No services in configuration!");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
}

TEST_F(Services, NoListsNoServicesNoMessage) {
  BoxScript boxes;
  // A script without [ISvcs] returns 0 silently. So does the next one, which has definitions but
  // no [ISvcs0], although its definitions are still entered, as TsMain at index 0 shows.
  write("[Info]\nVersion=2.0\n");
  EXPECT_EQ(setupReadServices(script_.c_str()), 0);
  write("[ISvcs]\nmain=1\n[Svc.main]\nn=TsMain\nbin=a.exe\nt=16\n");
  EXPECT_EQ(setupReadServices(script_.c_str()), 0);
  EXPECT_STREQ(setupSvcDefs()[0].name.get(), "TsMain");
  // A name that differs only in case does not match its definition.
  write("[ISvcs]\nmain=1\nlower=1\n[Svc.main]\nn=TsMain\nbin=a.exe\nt=16\n[Svc.lower]\nn=tsmain\n[ISvcs0]\nlower=x\n");
  // Here the read succeeds, but the only listed entry finds no usable definition, so no service
  // becomes active and no box is shown.
  EXPECT_EQ(setupReadServices(script_.c_str()), 1);
  EXPECT_EQ(setupHasServices(), 0);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Services, ADefinitionListWithoutEqualsSignsStillLeadsToTheServiceList) {
  BoxScript boxes;
  boxes.answer(IDNO);
  // Lines without "=" produce no entries. The service list is still opened and found empty, so the
  // same question as in TablesFromTheScript appears.
  write("[ISvcs]\nmain\n[ISvcs0]\nmain\n");
  EXPECT_EQ(setupReadServices(script_.c_str()), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "No services in configuration!");
  EXPECT_EQ(setupHasServices(), 0);
}

TEST_F(Services, CreateStartStopRemoveARealService) {
  // The extra section is read first, so Main gets start type 4 and depends on Cfg's real name
  // instead of the helper's s=3.
  serviceScript({"Cfg", "Main"}, "[Svcenv.Main]\ns=4\nd=" + name("Cfg") + "\n");
  SvcEnv& cfg = setupSvcEnvs()[0];
  SvcEnv& main = setupSvcEnvs()[1];
  EXPECT_EQ(setupIsServiceInstalled(main), 0);
  ctx.installDir = SETUP_TEST_FIXTURES_DIR;
  // With english false, the Russian display name from dnr is used; the configuration check below
  // confirms it.
  ctx.english = false;
  // Cfg is installed first because Main names it as a dependency.
  ASSERT_EQ(setupInstallService(cfg, ctx.installDir.c_str()), 1);
  ASSERT_EQ(setupInstallService(main, ctx.installDir.c_str()), 1);
  EXPECT_EQ(setupIsServiceInstalled(main), 1);
  EXPECT_EQ(setupGetServiceStartType(main), 4);

  // The configuration is read back from the manager itself, not from the tables.
  SC_HANDLE svc = OpenServiceA(ctx.serviceManager.get(), name("Main").c_str(), SERVICE_QUERY_CONFIG);
  alignas(QUERY_SERVICE_CONFIGA) char buf[4096];
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf);
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(svc, config, sizeof buf, &needed));
  CloseServiceHandle(svc);
  // The stored image is the installation directory, a backslash and the bin file name.
  EXPECT_STREQ(config->lpBinaryPathName, SETUP_TEST_FIXTURES_DIR "\\testsvc.exe");
  EXPECT_STREQ(config->lpDisplayName, "Тест Main");
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  // Wine's service manager drops dependencies, so they are checked in the
  // table only (TablesFromTheScript).

  EXPECT_EQ(setupIsServiceRunning(cfg), 0);
  // Starting by name treats an already running service as success. setupStartService below returns
  // 0 instead and reports Windows error 1056, the code for a service that is already running.
  ASSERT_EQ(setupStartSvcByName(name("Cfg").c_str()), 1);
  EXPECT_EQ(setupStartSvcByName(name("Cfg").c_str()), 1);  // already running: silently fine
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(setupStartService(cfg), 0);  // the entry form reports it
  // rfind(text, 0) == 0 checks that the box text starts with the message; whatever follows the
  // error number is not checked.
  EXPECT_EQ(boxes.shown()[0].text.rfind("setupStartService(): Невозможно запустить службу '" + name("Cfg") + "' (1056)!", 0),
            0u)
      << boxes.shown()[0].text;
  EXPECT_EQ(setupIsServiceRunning(cfg), 1);
  EXPECT_EQ(setupStopService(cfg), 1);
  EXPECT_EQ(setupIsServiceRunning(cfg), 0);
  EXPECT_EQ(setupStopService(cfg), 1);  // not active counts as stopped
  EXPECT_EQ(setupRemoveService(main), 1);
  EXPECT_EQ(setupRemoveService(main), 1);  // gone already
  // This overload takes the service name instead of an environment entry.
  EXPECT_EQ(setupIsServiceInstalled(name("Main").c_str()), 0);
}

TEST_F(Services, AServiceThatNeverStopsTimesOut) {
  serviceScript({"Stubborn"});
  ctx.installDir = SETUP_TEST_FIXTURES_DIR;
  SvcEnv& svc = setupSvcEnvs()[0];
  ASSERT_EQ(setupInstallService(svc, ctx.installDir.c_str()), 1);
  ASSERT_EQ(setupStartService(svc), 1);
  BoxScript boxes;
  boxes.answer(IDOK);
  // The test image is expected not to stop within the wait, so setupStopService returns -1 after
  // showing one box.
  EXPECT_EQ(setupStopService(svc), -1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "setupStopService(): Timeout while stopping service '" + name("Stubborn") + "'!");
  // Let the stubborn process go so the service can be removed.
  HANDLE process = nullptr;
  // The process id comes from SERVICE_STATUS_PROCESS. Ending that process lets TearDown delete the
  // service.
  SC_HANDLE h = OpenServiceA(ctx.serviceManager.get(), name("Stubborn").c_str(), SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS sp{};
  DWORD needed = 0;
  QueryServiceStatusEx(h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&sp), sizeof sp, &needed);
  CloseServiceHandle(h);
  process = OpenProcess(PROCESS_TERMINATE, FALSE, sp.dwProcessId);
  if (process) {
    TerminateProcess(process, 0);
    CloseHandle(process);
  }
}

TEST_F(Services, StopStepReplacesAndRestoreBringsThemBack) {
  // The extra section gives Cfg a start type of -1 in the table. The test sets it to 4 only while
  // installing, to imitate a service an administrator disabled.
  serviceScript({"Holder", "Cfg"}, "[Svcenv.Cfg]\ns=-1\n");
  ctx.installDir = SETUP_TEST_FIXTURES_DIR;
  SvcEnv& holder = setupSvcEnvs()[0];
  SvcEnv& cfg = setupSvcEnvs()[1];
  // The previous installation: the holder runs, the other exists stopped and
  // was set to disabled by the administrator.
  ASSERT_EQ(setupInstallService(holder, ctx.installDir.c_str()), 1);
  cfg.startType = 4;
  ASSERT_EQ(setupInstallService(cfg, ctx.installDir.c_str()), 1);
  cfg.startType = -1;
  ASSERT_EQ(setupStartService(holder), 1);

  {
    BoxScript boxes;
    boxes.answer(IDNO);
    // Declining the question returns 0 and leaves the running services alone.
    EXPECT_EQ(instStopServices(), 0);
    EXPECT_EQ(boxes.shown()[0].text, "Some services in the system  have to be stopped/replaced.\nDo you wish to stop them now?");
    EXPECT_EQ(setupIsServiceRunning(holder), 1);  // untouched
  }
  BoxScript boxes;
  boxes.answer(IDYES);
  ASSERT_EQ(instStopServices(), 1);
  // Holder existed, was running, was stopped and was then removed. Cfg existed and was removed
  // without a stop, since it was not running.
  EXPECT_EQ(holder.flags, static_cast<std::uint32_t>(kSvcExisted | kSvcRunning | kSvcStopped | kSvcRemoved));
  EXPECT_EQ(cfg.flags, static_cast<std::uint32_t>(kSvcExisted | kSvcRemoved));
  EXPECT_EQ(cfg.startType, 4);  // the start type it had
  // Holder was installed with the script's 3, so the start type read back from the manager is 3
  // again.
  EXPECT_EQ(holder.startType, 3);
  EXPECT_EQ(setupIsServiceInstalled(holder), 0);
  EXPECT_EQ(setupIsServiceInstalled(cfg), 0);
  EXPECT_EQ(boxes.shown().size(), 1u);

  // The installation failed before new services were made: the old ones
  // come back as they were, the one that ran running again.
  instUndoServices();
  EXPECT_EQ(setupIsServiceInstalled(holder), 1);
  EXPECT_EQ(setupIsServiceRunning(holder), 1);
  EXPECT_EQ(setupGetServiceStartType(cfg), 4);
  EXPECT_EQ(setupIsServiceRunning(cfg), 0);
  // Once only.
  setupStopService(holder);
  setupRemoveService(cfg);
  instUndoServices();
  EXPECT_EQ(setupIsServiceInstalled(cfg), 0);
  EXPECT_EQ(setupIsServiceRunning(holder), 0);
}

// The three configuration values the restore tests compare. Every field stays empty or 0 when the
// service cannot be queried.
struct ServiceConfig {
  std::string image, display;
  DWORD startType = 0;
};

// Opens its own manager connection with only SC_MANAGER_CONNECT, so it does not depend on
// ctx.serviceManager. A missing service yields an empty ServiceConfig.
ServiceConfig configOf(const std::string& service) {
  ServiceConfig out;
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = OpenServiceA(scm, service.c_str(), SERVICE_QUERY_CONFIG);
  // The aligned 4096-byte buffer holds the structure and the strings it points into. A larger
  // configuration makes the query fail, and the result stays empty.
  alignas(QUERY_SERVICE_CONFIGA) char buf[4096];
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf);
  DWORD needed = 0;
  if (svc && QueryServiceConfigA(svc, config, sizeof buf, &needed))
    out = {config->lpBinaryPathName, config->lpDisplayName, config->dwStartType};
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return out;
}

TEST_F(Services, RestoreBringsBackWhatTheServiceManagerHeldNotTheNewDirectory) {
  serviceScript({"Old"});
  SvcEnv& old = setupSvcEnvs()[0];
  // The previous installation, as an administrator left it.
  const std::string image = "\"C:\\Old Place\\testsvc.exe\" -quiet";
  // The service is created directly, before the installer sees it: disabled, with a quoted image
  // path that carries an argument.
  SC_HANDLE svc = CreateServiceA(ctx.serviceManager.get(), name("Old").c_str(), "Old display", SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, SERVICE_ERROR_NORMAL, image.c_str(),
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(svc, nullptr);
  CloseServiceHandle(svc);

  // A different installation directory shows that the restore uses the saved configuration and not
  // ctx.installDir.
  ctx.installDir = "C:\\New\\";
  BoxScript boxes;
  boxes.answer(IDYES);
  ASSERT_EQ(instStopServices(), 1);
  ASSERT_EQ(setupIsServiceInstalled(old), 0);
  // The installation into the new directory failed before its services came.
  instUndoServices();
  const ServiceConfig back = configOf(name("Old"));
  EXPECT_EQ(back.image, image);
  EXPECT_EQ(back.display, "Old display");
  EXPECT_EQ(back.startType, static_cast<DWORD>(SERVICE_DISABLED));
}

TEST_F(Services, AFailedInstallationDeletesItsOwnServicesBeforeTheOldOnesComeBack) {
  // Kept already exists with an old image and auto start; Made exists only once
  // instInstallServices creates it.
  serviceScript({"Kept", "Made"});
  ctx.installDir = SETUP_TEST_FIXTURES_DIR;
  SvcEnv& made = setupSvcEnvs()[1];
  const std::string image = "\"C:\\Old Place\\testsvc.exe\" -quiet";
  SC_HANDLE svc = CreateServiceA(ctx.serviceManager.get(), name("Kept").c_str(), "Old display", SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                 image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(svc, nullptr);
  CloseServiceHandle(svc);
  struct Case {
    const char* what;
    bool keep;  // the installation completed
  } cases[] = {{"failed", false}, {"completed", true}};
  // Both cases use the same script and services. The first case leaves Kept restored to its old
  // form, and the second case then stops and replaces it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxScript boxes;
    boxes.answer(IDYES);
    ASSERT_EQ(instStopServices(), 1);
    ASSERT_EQ(instInstallServices(), 1);  // both made by this run
    // Made takes its start type 3 from its script section.
    ASSERT_EQ(configOf(name("Made")).startType, 3u);
    // instKeepServices marks the run as complete, so the undo that follows leaves the new services
    // in place.
    if (c.keep) instKeepServices();
    instUndoServices();
    const ServiceConfig back = configOf(name("Kept"));
    EXPECT_EQ(back.image, c.keep ? std::string(SETUP_TEST_FIXTURES_DIR "\\testsvc.exe") : image);
    EXPECT_EQ(back.display, c.keep ? "Test Kept" : "Old display");
    EXPECT_EQ(back.startType, static_cast<DWORD>(SERVICE_AUTO_START));  // the new one keeps it too
    EXPECT_EQ(setupIsServiceInstalled(made), c.keep ? 1 : 0);
    EXPECT_EQ(boxes.shown().size(), 1u);  // the stop question, nothing failed
  }
}

TEST_F(Services, AProgramsImagePathWithABlankIsQuotedADriversIsNot) {
  serviceScript({"Program", "Driver"});
  // Only the type in the table changes; the script still gives both services the same image name.
  setupSvcDefs()[1].serviceType = SERVICE_KERNEL_DRIVER;
  for (SvcEnv& svc : {std::ref(setupSvcEnvs()[0]), std::ref(setupSvcEnvs()[1])})
    ASSERT_EQ(setupInstallService(svc, "C:\\Program Files\\Ts"), 1);
  // A program's image path is quoted because of the blank, while a kernel driver's is stored as
  // the bare path.
  EXPECT_EQ(configOf(name("Program")).image, "\"C:\\Program Files\\Ts\\testsvc.exe\"");
  EXPECT_EQ(configOf(name("Driver")).image, "C:\\Program Files\\Ts\\testsvc.exe");
}

TEST_F(Services, ProcessWaitAsksWhileThePackageRuns) {
  // While this named mutex exists, the installer treats the package as running and asks whether to
  // wait.
  HANDLE held = CreateMutexA(nullptr, FALSE, "TslyFtMtx$");
  BoxScript boxes;
  // The hook closes the mutex before IDYES is given, so the wait finds the mutex gone and returns
  // 1.
  boxes.beforeNextAnswer([&] { CloseHandle(held); });
  boxes.answer(IDYES);
  EXPECT_EQ(instWaitPrevProcesses(), 1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
  held = CreateMutexA(nullptr, FALSE, "TslyFtMtx$");
  // This time the mutex stays open, and IDNO ends the wait with 0.
  boxes.answer(IDNO);
  EXPECT_EQ(instWaitPrevProcesses(), 0);
  CloseHandle(held);
}

TEST_F(Services, WithoutNtNothingIsTouched) {
  // With isNT false, opening the manager reports success without a handle, and the stop and
  // install steps return 1 without showing anything.
  ctx.isNT = false;
  setupCloseServiceManager();
  ctx.serviceManager.reset();
  EXPECT_EQ(setupOpenServiceManager(), 1);
  EXPECT_EQ(ctx.serviceManager.get(), nullptr);
  BoxScript boxes;
  EXPECT_EQ(instStopServices(), 1);
  EXPECT_EQ(instInstallServices(), 1);
  EXPECT_TRUE(boxes.shown().empty());
  boxes.answer(IDOK);
  // Starting by name still needs a manager handle, so it fails and shows a box.
  EXPECT_EQ(setupStartSvcByName("Anything"), 0);
  EXPECT_EQ(boxes.shown()[0].text, "Service Manager was not open first!");
}

TEST_F(Services, ImagePathThroughAnAdministrativeShare) {
  serviceScript({"Share"});
  // A four-byte buffer fits "bin" and its NUL.
  setupSvcDefs()[0].subDir = std::make_unique<char[]>(4);
  std::strcpy(setupSvcDefs()[0].subDir.get(), "bin");
  // An administrative-share directory is turned into the target's local path:
  // "\\\\TARGET\\D$\\Dir\\" with subDir "bin" gives "D:\\Dir\\bin\\testsvc.exe".
  ASSERT_EQ(setupInstallService(setupSvcEnvs()[0], "\\\\TARGET\\D$\\Dir\\"), 1);
  SC_HANDLE svc = OpenServiceA(ctx.serviceManager.get(), name("Share").c_str(), SERVICE_QUERY_CONFIG);
  alignas(QUERY_SERVICE_CONFIGA) char buf[4096];
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigA(svc, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf), sizeof buf, &needed));
  CloseServiceHandle(svc);
  EXPECT_STREQ(reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf)->lpBinaryPathName, "D:\\Dir\\bin\\testsvc.exe");

  BoxScript boxes;
  boxes.answer(IDOK);
  // A 600-character directory makes the install fail, and the box carries Windows error 206, the
  // code for a file name that is too long.
  const std::string longDir(600, 'd');
  EXPECT_EQ(setupInstallService(setupSvcEnvs()[0], longDir.c_str()), 0);
  EXPECT_EQ(boxes.shown()[0].text, "setupInstallService(): Cannot install service '" + name("Share") + "' (206)!");
}

}  // namespace
