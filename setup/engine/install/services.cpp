/*
 * Reads the script's service tables and carries out the install sequence's service work through
 * the Windows service manager held in ctx. setupReadServices fills svcDefs (what each service is)
 * and svcEnvs (which of them this environment installs, and how). instStopServices records each
 * existing service's state and configuration, stops those that run and deletes them.
 * instInstallServices creates this run's services, and instStartDrivers starts those asked for.
 * The kSvc flags set on each SvcEnv along the way tell instUndoServices what to put back after a
 * failure, and instKeepServices drops that undo once the installation succeeded.
 */
#include "engine/install/services.h"

#include <functional>

#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "archive/pkf_names.h"
#include "base/product.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/security.h"
#include "base/text.h"
#include "base/box.h"
#include "base/progress.h"
#include "base/fs.h"
#include "script/script.h"

namespace {

// Both tables are filled from the front: a free entry has no name or no def, and the first free
// entry ends the part in use that forEachInUse walks.
std::array<SvcDef, kMaxServices> svcDefs;
std::array<SvcEnv, kMaxServices> svcEnvs;

// Set when the stop step begins to change the previous installation's
// services; cleared once the installation completed or its changes were
// undone, so that they are undone once.
bool undoPending = false;

// Empty text when the entry has no definition or the definition no name, so the operations always
// get a string to pass to the manager.
const char* nameOf(const SvcEnv& svc) { return svc.def && svc.def->name ? svc.def->name.get() : ""; }

// One service message: the operation's English or Russian text with the
// service name and, where the text has one, the error code.
void serviceError(const char* english, const char* russian, const char* name, DWORD error = 0) {
  guiErrorBoxF(tr(english, russian), name, static_cast<unsigned>(error));
}

// "<who>(): Cannot open service '<name>' (<error>)!", as every operation says it.
void cannotOpenService(const char* who, const char* name, DWORD error) {
  guiErrorBoxF(tr("%s(): Cannot open service '%s' (%u)!", "%s(): Невозможно открыть службу '%s' (%u)!"), who, name,
               static_cast<unsigned>(error));
}

// Reports a missing manager itself, so each caller only returns its own failure value.
bool managerOpen() {
  if (ctx.serviceManager) return true;
  guiErrorBox("Service Manager was not open first!");
  return false;
}

UniqueService openService(const char* name) {
  if (!managerOpen()) {
    // Gives the callers, which report GetLastError, a code to show when no manager was open.
    SetLastError(ERROR_INVALID_HANDLE);
    return UniqueService();
  }
  // MAXIMUM_ALLOWED asks for whatever access the caller holds, so one kind of handle serves
  // querying, stopping and deleting as far as the rights allow.
  return UniqueService(OpenServiceA(ctx.serviceManager.get(), name, MAXIMUM_ALLOWED));
}

template <class F>
void forEachInUse(F&& fn) {
  for (SvcEnv& svc : svcEnvs) {
    // The scan stops at the first entry without a definition. The readers always fill the first
    // free slot, so no entry in use lies after a gap.
    if (!svc.def) break;
    fn(svc);
  }
}

}  // namespace

std::array<SvcDef, kMaxServices>& setupSvcDefs() { return svcDefs; }
std::array<SvcEnv, kMaxServices>& setupSvcEnvs() { return svcEnvs; }

int setupOpenServiceManager() {
  // Before NT there is no service manager: success with none open, and the service install steps
  // return early on the same test.
  if (!ctx.isNT) return 1;
  if (ctx.networkMode) {
    // In network mode the manager opened on the target computer moves into serviceManager, leaving
    // remoteServiceManager empty. A later call finds it already moved and succeeds only while
    // serviceManager still holds it.
    if (ctx.remoteServiceManager) ctx.serviceManager = std::move(ctx.remoteServiceManager);
    return ctx.serviceManager ? 1 : 0;
  }
  // An already open manager is kept, so repeated calls open it once.
  if (ctx.serviceManager) return 1;
  ctx.serviceManager.reset(OpenSCManagerA(nullptr, nullptr, MAXIMUM_ALLOWED));
  if (!ctx.serviceManager) {
    guiErrorBoxF("Cannot open Service Manager (%lu)!", GetLastError());
    return 0;
  }
  return 1;
}

void setupCloseServiceManager() {
  // Both handles are released, the remote one too in case it was never moved.
  ctx.serviceManager.reset();
  ctx.remoteServiceManager.reset();
}

// --- operations --------------------------------------------------------------

int setupIsServiceInstalled(const char* name) {
  if (!managerOpen()) return kSvcError;
  UniqueService svc(OpenServiceA(ctx.serviceManager.get(), name, MAXIMUM_ALLOWED));
  if (svc) return kSvcYes;
  // Any failure other than a missing service, such as refused access, gives kSvcError. Callers
  // that test for != kSvcNo treat that as installed.
  return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? kSvcNo : kSvcError;
}
int setupIsServiceInstalled(const SvcEnv& svc) { return setupIsServiceInstalled(nameOf(svc)); }

namespace {

struct ConfigBuffer {
  // Aligned for the QUERY_SERVICE_CONFIGA header at its start; the strings the manager returns
  // follow the header inside the same 1024 bytes.
  alignas(QUERY_SERVICE_CONFIGA) unsigned char bytes[1024];
};

// The service's configuration as the manager holds it; null when the service
// cannot be opened or its configuration does not fit the buffer.
const QUERY_SERVICE_CONFIGA* queryConfig(const char* name, ConfigBuffer& buffer) {
  if (!ctx.serviceManager) return nullptr;
  UniqueService svc(OpenServiceA(ctx.serviceManager.get(), name, MAXIMUM_ALLOWED));
  if (!svc) return nullptr;
  DWORD needed = 0;
  // The first call, with no buffer, only fills needed with the size the configuration takes.
  QueryServiceConfigA(svc.get(), nullptr, 0, &needed);
  // A configuration above 1024 bytes, such as one with a long dependency list, gives null rather
  // than a partial read.
  if (needed < 1 || needed > sizeof buffer.bytes) return nullptr;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.bytes);
  if (!QueryServiceConfigA(svc.get(), config, needed, &needed)) return nullptr;
  return config;
}
const QUERY_SERVICE_CONFIGA* queryConfig(const SvcEnv& env, ConfigBuffer& buffer) {
  return queryConfig(nameOf(env), buffer);
}

}  // namespace

int setupGetServiceImage(const char* name, FixedText<1024>& image) {
  ConfigBuffer buffer;
  const QUERY_SERVICE_CONFIGA* config = queryConfig(name, buffer);
  if (!config) return 0;
  // A configuration without an image path gives an empty text and still returns 1.
  image = config->lpBinaryPathName ? config->lpBinaryPathName : "";
  return 1;
}

int setupGetServiceStartType(const SvcEnv& env) {
  ConfigBuffer buffer;
  const QUERY_SERVICE_CONFIGA* config = queryConfig(env, buffer);
  // -1 when the configuration cannot be read; otherwise the manager's start type value.
  return config ? static_cast<int>(config->dwStartType) : -1;
}

int setupIsServiceRunning(const char* name) {
  UniqueService svc = openService(name);
  if (!svc) {
    cannotOpenService("setupIsServiceRunning", name, GetLastError());
    return kSvcError;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(svc.get(), &status)) {
    serviceError("setupIsServiceRunning(): Cannot query service '%s' (%u)!",
                 "setupIsServiceRunning(): Невозможно запросить службу '%s' (%u)!", name, GetLastError());
    return kSvcError;
  }
  // Every state other than SERVICE_STOPPED, including start and stop pending, counts as running.
  return status.dwCurrentState == SERVICE_STOPPED ? kSvcNo : kSvcYes;
}
int setupIsServiceRunning(const SvcEnv& svc) { return setupIsServiceRunning(nameOf(svc)); }

int setupStopService(const char* name) {
  {
    UniqueService svc = openService(name);
    if (!svc) {
      cannotOpenService("setupStopService", name, GetLastError());
      return kSvcError;
    }
    SERVICE_STATUS status{};
    if (!ControlService(svc.get(), SERVICE_CONTROL_STOP, &status)) {
      const DWORD error = GetLastError();
      // A service that already stands stopped counts as stopped.
      if (error == ERROR_SERVICE_NOT_ACTIVE) return kSvcYes;
      serviceError("setupStopService(): Cannot control [stop] service '%s' (%u)!",
                   "setupStopService(): Невозможно управлять [останов.] слубжой '%s' (%u)!", name, error);
      return kSvcError;
    }
  }
  // Up to 600 polls with setupPause(100) between them. An error while polling ends the wait at
  // once with that error, after the poll has shown its own message.
  for (int poll = 0; poll < 600; ++poll) {
    const int running = setupIsServiceRunning(name);
    if (running == kSvcNo) {
      logEventF("service", "stopped %s", name);
      return kSvcYes;
    }
    if (running == kSvcError) return kSvcError;
    setupPause(100);
  }
  serviceError("setupStopService(): Timeout while stopping service '%s'!",
               "setupStopService(): Таймаут при остановке службы  '%s'!", name);
  return kSvcError;
}
int setupStopService(const SvcEnv& svc) { return setupStopService(nameOf(svc)); }

int setupRemoveService(const char* name) {
  UniqueService svc = openService(name);
  if (!svc) {
    const DWORD error = GetLastError();
    // A service that is already gone counts as removed, so a repeated removal succeeds.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return kSvcYes;
    cannotOpenService("setupRemoveService", name, error);
    return kSvcError;
  }
  // DeleteService marks the service for deletion; the manager removes it once no handle to it
  // remains open.
  if (!DeleteService(svc.get())) {
    serviceError("setupRemoveService(): Cannot delete service '%s' (%u)!",
                 "setupRemoveService(): Невозможно удалить службу '%s' (%u)!", name, GetLastError());
    return kSvcError;
  }
  logEventF("service", "deleted %s", name);
  return kSvcYes;
}
int setupRemoveService(const SvcEnv& svc) { return setupRemoveService(nameOf(svc)); }

namespace {

// Starts service `name`; `who` names the caller in its messages. A start by
// name (a finish action) needs the manager first and accepts a service that
// runs already.
int startService(const char* name, const char* who, bool byName) {
  if (byName && !managerOpen()) return 0;
  UniqueService svc = openService(name);
  if (!svc) {
    cannotOpenService(who, name, GetLastError());
    return 0;
  }
  // For a start by name, ERROR_SERVICE_ALREADY_RUNNING passes as a success. For a start of an env
  // entry it is shown as a failure like any other error.
  if (!StartServiceA(svc.get(), 0, nullptr) && !(byName && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)) {
    const DWORD error = GetLastError();
    guiErrorBoxF(tr("%s(): Cannot start service '%s' (%u)!", "%s(): Невозможно запустить службу '%s' (%u)!"), who,
                 name, static_cast<unsigned>(error));
    return 0;
  }
  logEventF("service", "started %s", name);
  return 1;
}

}  // namespace

int setupStartService(const SvcEnv& env) { return startService(nameOf(env), "setupStartService", false); }
int setupStartSvcByName(const char* name) { return startService(name, "setupStartSvcByName", true); }

namespace {

int installError(const SvcEnv& env, DWORD error) {
  serviceError("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", nameOf(env), error);
  return 0;
}

// CreateServiceA with the given image path and configuration; the install
// message on failure.
int createService(const SvcEnv& env, DWORD type, DWORD startType, const char* display, const char* image,
                  const char* dependencies) {
  if (!managerOpen()) return 0;
  // SERVICE_ERROR_NORMAL, with no load order group and no account name, so the service runs under
  // the manager's default account for its type.
  UniqueService svc(CreateServiceA(ctx.serviceManager.get(), nameOf(env), display, SERVICE_ALL_ACCESS, type,
                                   startType, SERVICE_ERROR_NORMAL, image, nullptr, nullptr, dependencies,
                                   nullptr, nullptr));
  if (!svc) return installError(env, GetLastError());
  logEventF("service", "created %s (start type %ld, %s)", nameOf(env), static_cast<long>(startType),
            image ? image : "no image");
  return 1;
}

}  // namespace

int setupInstallService(const SvcEnv& env, const char* dir) {
  // Requires env.def to be set: only entries in use are passed here.
  const SvcDef& def = *env.def;
  if (!managerOpen()) return 0;
  char image[520] = {};
  if (dir) {
    // Built whole first: an image path that does not fit is refused, not cut.
    std::string path(dir);
    // A backslash goes between the parts unless a part already ends in one, and an empty dir gets
    // none. For dir C:\App, subDir bin and image svc.exe the path becomes C:\App\bin\svc.exe.
    if (!path.empty() && path.back() != '\\') path += '\\';
    if (def.subDir && def.subDir[0]) {
      path += def.subDir.get();
      if (path.back() != '\\') path += '\\';
    }
    path += def.imageName ? def.imageName.get() : "";
    // The check counts the terminator: a path of 520 characters or more does not fit image.
    if (path.size() >= sizeof image) return installError(env, ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(image, path.c_str(), path.size() + 1);
    fsAdminShareToLocal(image);  // a path of any other form is used as it is
    // A program's command line with a blank in it would otherwise run the
    // first part that names a program ("C:\\Program.exe" for
    // "C:\\Program Files\\..."). A driver's image path is a path, not a
    // command line.
    const bool program = (def.serviceType & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)) != 0;
    if (program && std::strchr(image, ' ')) {
      const std::size_t n = std::strlen(image);
      // The n + 3 bytes hold the two quotes and the terminator: C:\My App\s.exe becomes "C:\My
      // App\s.exe".
      if (n + 3 > sizeof image) return installError(env, ERROR_FILENAME_EXCED_RANGE);
      // The text moves one place right over its own terminator, which is written again at n + 2
      // after the closing quote.
      std::memmove(image + 1, image, n);
      image[0] = '"';
      image[n + 1] = '"';
      image[n + 2] = '\0';
    }
  }
  const char* display = ctx.english ? def.displayNameEn.get() : def.displayNameRu.get();
  // Without dir, no image path goes to CreateServiceA; the display name follows the interface
  // language.
  return createService(env, def.serviceType, static_cast<DWORD>(env.startType), display, dir ? image : nullptr,
                       env.dependencies.get());
}

// --- tables ---------------------------------------------------------------------

namespace {

void readSvcDef(const char* script, std::string_view key) {
  FixedText<200> section;
  // The definition's section is Svc. followed by the list key, so key Main reads section Svc.Main.
  section.format("Svc.%.*s", static_cast<int>(key.size()), key.data());
  SvcDef* rec = nullptr;
  for (SvcDef& d : svcDefs)
    if (!d.name) {
      rec = &d;
      break;
    }
  // With no free slot the definition is dropped without a message.
  if (!rec) return;
  // Read into a local record and moved in only when complete, so a definition missing any required
  // value leaves the slot free.
  SvcDef def;
  if (!setupReadAndAllocIniStr(script, section.c_str(), "bin", &def.imageName) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "ap", &def.subDir) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "dne", &def.displayNameEn) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "dnr", &def.displayNameRu))
    return;
  // A type of 0, which is also what a missing t reads as, marks no service.
  def.serviceType = GetPrivateProfileIntA(section.c_str(), "t", 0, script);
  if (def.serviceType == 0) return;
  // Without an image file there is nothing to create the service from.
  if (!def.imageName) return;
  if (!setupReadAndAllocIniStr(script, section.c_str(), "n", &def.name)) return;
  *rec = std::move(def);
}

void readSvcEnv(const char* script, std::string_view defKey, std::string_view envKey) {
  FixedText<200> section;
  section.format("Svc.%.*s", static_cast<int>(defKey.size()), defKey.data());
  char name[256] = {};
  // The environment is tied to its definition by the n value of the same Svc section. That value
  // is compared with the names of the definitions already read, so a rejected definition has no
  // name and is never matched.
  GetPrivateProfileStringA(section.c_str(), "n", "", name, sizeof name, script);
  SvcDef* def = nullptr;
  for (SvcDef& d : svcDefs) {
    if (!d.name) break;
    if (std::strcmp(d.name.get(), name) == 0) {
      def = &d;
      break;
    }
  }
  if (!def) return;
  SvcEnv* rec = nullptr;
  for (SvcEnv& e : svcEnvs)
    if (!e.def) {
      rec = &e;
      break;
    }
  if (!rec) return;
  FixedText<200> envSection;
  envSection.format("Svcenv.%.*s", static_cast<int>(envKey.size()), envKey.data());
  char deps[512] = {};
  GetPrivateProfileStringA(envSection.c_str(), "d", "", deps, sizeof deps, script);
  SvcEnv env;
  if (deps[0]) {
    const std::size_t len = std::strlen(deps);
    try {
      // make_unique zero-fills the array, so copying the list with each backtick turned into a
      // terminator leaves it ending in zeros. A`B becomes A\0B\0\0, the double-terminated list
      // CreateServiceA takes.
      env.dependencies = std::make_unique<char[]>(2 * len + 5);
    } catch (const std::bad_alloc&) {
      // Without memory the environment is dropped and its slot stays free.
      return;
    }
    for (std::size_t i = 0; i < len; ++i) env.dependencies[i] = deps[i] == '`' ? '\0' : deps[i];
  }
  // A missing s reads as start type 0, and a missing sts as not starting now.
  env.startType = static_cast<std::int32_t>(GetPrivateProfileIntA(envSection.c_str(), "s", 0, script));
  env.startNow = GetPrivateProfileIntA(envSection.c_str(), "sts", 0, script);
  env.def = def;
  *rec = std::move(env);
}

}  // namespace

void setupClearServiceTables() {
  // The pending undo is dropped along with the tables it reads from.
  undoPending = false;
  for (SvcEnv& e : svcEnvs) e = SvcEnv{};
  for (SvcDef& d : svcDefs) d = SvcDef{};
}

int setupReadServices(const char* script) {
  setupClearServiceTables();
  // A list counts by its lines, with or without an equals sign.
  auto hasLines = [&](const char* section) {
    std::vector<char> raw(1026, '\0');
    // GetPrivateProfileSectionA returns the number of characters copied, so 0 means the section is
    // missing or empty.
    return GetPrivateProfileSectionA(section, raw.data(), 1024, script) != 0;
  };
  if (!hasLines("ISvcs")) return 0;
  setupForEachListLine(script, "ISvcs", 1024, kListLineMax,
                       [&](std::string_view key, std::string_view) { readSvcDef(script, key); });
  // Bit 0 is set for masterStopZazizad and bit 1 for 64-bit Windows, so a 64-bit system without
  // masterStopZazizad reads ISvcs2.
  const unsigned environment = (ctx.masterStopZazizad ? 1u : 0u) | (ctx.is64BitWindows ? 2u : 0u);
  FixedText<16> envSection;
  envSection.format("ISvcs%u", environment);
  if (!hasLines(envSection.c_str())) return 0;
  int counted = 0;
  setupForEachListLine(script, envSection.c_str(), 1024, kListLineMax, [&](std::string_view defKey, std::string_view envKey) {
    // Counts every line of the list, including lines that readSvcEnv drops, so only an empty list
    // gives the message below.
    ++counted;
    readSvcEnv(script, defKey, envKey);
  });
  if (counted == 0) {
    guiMessageBox("No services in configuration!", guiAttentionCaption(), MB_YESNO | MB_ICONHAND);
    // Only the environments are cleared; the definitions stay filled.
    for (SvcEnv& e : svcEnvs) e = SvcEnv{};
    return 0;
  }
  return 1;
}

// The first entry is always filled first, so an empty first entry means this environment installs
// no service.
int setupHasServices() { return svcEnvs[0].def ? 1 : 0; }

int setupAnyServiceInstalled() {
  int any = 0;
  forEachInUse([&](SvcEnv& svc) {
    // Stops asking after the first service found; an error counts as installed.
    if (!any && setupIsServiceInstalled(svc) != kSvcNo) any = 1;
  });
  return any;
}

int setupQueryServiceStates() {
  // Flags from an earlier query are cleared before any are set again.
  forEachInUse([](SvcEnv& svc) { svc.flags = 0; });
  forEachInUse([](SvcEnv& svc) {
    if (setupIsServiceInstalled(svc) != kSvcNo) {
      svc.flags |= kSvcExisted;
      if (setupIsServiceRunning(svc) != kSvcNo) svc.flags |= kSvcRunning;
    }
  });
  int anyRunning = 0;
  forEachInUse([&](SvcEnv& svc) {
    // The configuration kept here lets instUndoServices create a removed service again as the
    // manager held it.
    svc.recorded = SvcRecorded{};
    ConfigBuffer buffer;
    if (const QUERY_SERVICE_CONFIGA* config = queryConfig(svc, buffer)) {
      // The existing service's start type replaces the one from the script, so the new service is
      // created with the start type the old one had.
      svc.startType = static_cast<std::int32_t>(config->dwStartType);
      SvcRecorded& r = svc.recorded;
      r.present = true;
      r.serviceType = config->dwServiceType;
      r.startType = config->dwStartType;
      r.image = config->lpBinaryPathName ? config->lpBinaryPathName : "";
      r.displayName = config->lpDisplayName ? config->lpDisplayName : "";
      for (const char* d : PkfNames(config->lpDependencies))
        r.dependencies.insert(r.dependencies.end(), d, d + std::strlen(d) + 1);
      if (!r.dependencies.empty()) r.dependencies.push_back('\0');
    }
    if (svc.flags & kSvcRunning) anyRunning = 1;
  });
  return anyRunning;
}

// --- install steps ---------------------------------------------------------------

namespace {

bool stopRunningServices() {
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
    // After the first failure the rest are left alone. Services already stopped keep kSvcStopped,
    // so the undo starts them again.
    if (!ok || !(svc.flags & kSvcRunning)) return;
    if (setupStopService(svc) == kSvcYes)
      svc.flags |= kSvcStopped;
    else
      ok = false;
  });
  return ok;
}

bool removeExistingServices() {
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
    // After the first failure the rest are left; each service deleted keeps kSvcRemoved for the
    // undo.
    if (!ok || !(svc.flags & kSvcExisted)) return;
    if (setupRemoveService(svc) == kSvcYes)
      svc.flags |= kSvcRemoved;
    else
      ok = false;
  });
  return ok;
}

// Takes `flag` off every service that has it and calls fn for each.
template <class F>
void takeFlag(std::uint32_t flag, F&& fn) {
  // Clearing the flag before fn runs means each service is handled once, even if the undo runs
  // again.
  forEachInUse([&](SvcEnv& svc) {
    if (!(svc.flags & flag)) return;
    svc.flags &= ~flag;
    fn(svc);
  });
}

}  // namespace

int instIsZazizadFree() {
  FixedText<600> path(ctx.installDir);
  fsAddBackslash(path);
  path.append(kZazizadDllName);
  // Opening with GENERIC_ALL and read sharing only fails while another process has the file open
  // or loaded. A missing file counts as free, and any other error counts as busy.
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (file) return 1;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

int setupWaitUntilIdle(bool (*idle)(), BoxQuestion kind, const char* question) {
  for (;;) {
    // Five tests with four pauses between them, then a question. Yes starts another five tests,
    // and any other answer returns 0.
    for (int test = 0; test < 5; ++test) {
      if (idle()) return 1;
      if (test < 4) setupPause(1000);
    }
    if (guiAsk(kind, question, guiAttentionCaption(), MB_YESNO | MB_ICONHAND) != IDYES) return 0;
  }
}

int instWaitPrevProcesses() {
  // In network mode only the file test can see the target computer; a local run tests the
  // package's mutex.
  return setupWaitUntilIdle(
      [] { return ctx.networkMode ? instIsZazizadFree() != 0 : setupIsPackageIdle(); }, BoxQuestion::packageBusy,
      tr("Some processes of previous installation are still running!\nCopying impossible. "
         "Terminate them and try again.\nPress <NO> to abort.",
         "Какие-то из задач предыдущей установки до сих пор запущены!\nКопирование файлов "
         "невозможно. Попробуйте завершить эти процессы\nи нажмите <Да> для продолжения "
         "установки или <Нет>,\nесли желаете ее прервать."));
}

int instStopServices() {
  if (!ctx.isNT) return 1;
  // Set before the first change, so an undo after any later failure, including a No, looks at the
  // flags.
  undoPending = true;
  const bool running = setupQueryServiceStates() != 0;
  // The question and status come only when some service runs or exists. A No ends the step with
  // nothing stopped.
  if (running || setupAnyServiceInstalled()) {
    if (guiAskF(
            BoxQuestion::stopServices, guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION,
            tr("Some services in the system %s have to be stopped/replaced.\nDo you wish to stop them now?",
               "В системе %s запущены службы устанавливаемого ПО!\nДля продолжения установки их "
               "необходимо остановить.\nПодтверждаете остановку?"),
            ctx.networkMode ? ctx.targetComputer.c_str() : "") != IDYES)
      return 0;
    guiSetStatus(tr("Stopping the services ...", "Остановка служб ..."));
    setupPace(300);
  }
  // A retry asks every service still flagged running again. One stopped on an earlier try answers
  // ERROR_SERVICE_NOT_ACTIVE and counts as stopped.
  while (!stopRunningServices()) {
    if (guiAsk(BoxQuestion::retryStopServices,
               tr("Error stopping services!\nRetry?", "Ошибка остановки служб!\nЖелаете повторить?"),
               guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 0;
  }
  // For the processes of the stopped services to end. An unattended run that
  // stopped none has nothing to wait for: the process test follows anyway.
  if (running || !ctx.silent) setupPause(2000);
  if (!instWaitPrevProcesses()) return 0;
  // Deletes every existing service so that this run can create its own under the same names.
  return removeExistingServices() ? 1 : 0;
}

int instInstallServices() {
  if (!ctx.isNT) return 1;
  guiSetStatus(tr("Installing services ...", "Инсталляция служб ..."));
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
    // An entry whose start type is -1 is not created, and the first failure leaves the rest
    // uncreated.
    if (!ok || svc.startType == -1) return;
    if (setupInstallService(svc, ctx.installDir.c_str()))
      svc.flags |= kSvcInstalled;
    else
      ok = false;
  });
  if (!ok) return 0;
  ctx.servicesInstalled = true;
  return 1;
}

int instStartDrivers() {
  int result = 1;
  forEachInUse([&](SvcEnv& svc) {
    // Only services created by this run, asked to start now, with start type 2 or 3
    // (SERVICE_AUTO_START, SERVICE_DEMAND_START). A failure shows its message and the other
    // services are still started.
    if (!(svc.flags & kSvcInstalled) || !svc.startNow || (svc.startType != 2 && svc.startType != 3)) return;
    guiSetStatus(tr("Starting drivers ...", "Запуск драйверов ..."));
    if (!setupStartService(svc)) result = 0;
  });
  return result;
}

void instUndoServices(const std::function<void()>& whileRemoved) {
  // Cleared first, so a second call finds nothing to undo.
  const bool pending = undoPending;
  undoPending = false;
  bool touched = false;
  if (pending)
    forEachInUse([&](const SvcEnv& svc) {
      if (svc.flags & (kSvcInstalled | kSvcRemoved | kSvcStopped)) touched = true;
    });
  if (touched) {
    logEvent("service", "the installation did not complete: the previous services are put back");
    // This run's services go first: the previous ones take their names back,
    // and the files they held can be put back.
    takeFlag(kSvcInstalled, [](SvcEnv& svc) { setupRemoveService(svc); });
  }
  // The callback runs whether or not any service was touched, after this run's services are
  // removed and before the previous ones return.
  if (whileRemoved) whileRemoved();
  if (!touched) return;
  // As the service manager held them, whatever directory this run chose.
  takeFlag(kSvcRemoved, [](SvcEnv& svc) {
    const SvcRecorded& r = svc.recorded;
    if (!r.present) {
      logEventF("service", "cannot put back %s: its configuration could not be read", nameOf(svc));
      return;
    }
    // createService shows its own message on failure, and the undo goes on with the next service.
    createService(svc, r.serviceType, r.startType, r.displayName.c_str(), r.image.c_str(),
                  r.dependencies.empty() ? nullptr : r.dependencies.data());
  });
  // A service started before one that depends on it may have started it
  // already: that counts as started.
  takeFlag(kSvcStopped, [](SvcEnv& svc) { setupStartSvcByName(nameOf(svc)); });
  ctx.servicesInstalled = false;
}

// After success the flags stay as they are, but no later undo acts on them.
void instKeepServices() { undoPending = false; }

bool setupIsPackageIdle() {
  SetLastError(0);
  // The named mutex exists while a process of the package holds it, so ERROR_ALREADY_EXISTS means
  // one still runs.
  UniqueKernelHandle mutex(CreateMutexA(saEveryones, FALSE, kPackageMutexName));
  if (!mutex) return true;
  return GetLastError() != ERROR_ALREADY_EXISTS;
}
