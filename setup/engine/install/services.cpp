#include "engine/install/services.h"

#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "base/product.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/security.h"
#include "base/text.h"
#include "base/box.h"
#include "base/progress.h"
#include "base/fs.h"
#include "script/script.h"

namespace {

std::array<SvcDef, kMaxServices> svcDefs;
std::array<SvcEnv, kMaxServices> svcEnvs;

const char* nameOf(const SvcEnv& svc) { return svc.def && svc.def->name ? svc.def->name.get() : ""; }

// One service message: the operation's English or Russian text with the
// service name and, where the text has one, the error code.
void serviceError(const char* english, const char* russian, const char* name, DWORD error = 0) {
  guiErrorBoxF(tr(english, russian), name, static_cast<unsigned>(error));
}

bool managerOpen() {
  if (ctx.serviceManager) return true;
  guiErrorBox("Service Manager was not open first!");
  return false;
}

UniqueService openService(const char* name) {
  if (!managerOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return UniqueService();
  }
  return UniqueService(OpenServiceA(ctx.serviceManager.get(), name, MAXIMUM_ALLOWED));
}

template <class F>
void forEachInUse(F&& fn) {
  for (SvcEnv& svc : svcEnvs) {
    if (!svc.def) break;
    fn(svc);
  }
}

}  // namespace

std::array<SvcDef, kMaxServices>& setupSvcDefs() { return svcDefs; }
std::array<SvcEnv, kMaxServices>& setupSvcEnvs() { return svcEnvs; }

int setupOpenServiceManager() {
  if (!ctx.isNT) return 1;
  if (ctx.networkMode) {
    if (ctx.remoteServiceManager) ctx.serviceManager = std::move(ctx.remoteServiceManager);
    return ctx.serviceManager ? 1 : 0;
  }
  if (ctx.serviceManager) return 1;
  ctx.serviceManager.reset(OpenSCManagerA(nullptr, nullptr, MAXIMUM_ALLOWED));
  if (!ctx.serviceManager) {
    guiErrorBoxF("Cannot open Service Manager (%lu)!", GetLastError());
    return 0;
  }
  return 1;
}

void setupCloseServiceManager() {
  ctx.serviceManager.reset();
  ctx.remoteServiceManager.reset();
}

// --- operations --------------------------------------------------------------

int setupIsServiceInstalled(const char* name) {
  if (!managerOpen()) return kSvcError;
  UniqueService svc(OpenServiceA(ctx.serviceManager.get(), name, MAXIMUM_ALLOWED));
  if (svc) return kSvcYes;
  return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? kSvcNo : kSvcError;
}
int setupIsServiceInstalled(const SvcEnv& svc) { return setupIsServiceInstalled(nameOf(svc)); }

int setupGetServiceStartType(const SvcEnv& env) {
  if (!ctx.serviceManager) return -1;
  UniqueService svc(OpenServiceA(ctx.serviceManager.get(), nameOf(env), MAXIMUM_ALLOWED));
  if (!svc) return -1;
  DWORD needed = 0;
  QueryServiceConfigA(svc.get(), nullptr, 0, &needed);
  if (needed < 1 || needed > 1024) return -1;
  alignas(QUERY_SERVICE_CONFIGA) unsigned char buffer[1024];
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
  if (!QueryServiceConfigA(svc.get(), config, needed, &needed)) return -1;
  return static_cast<int>(config->dwStartType);
}

int setupIsServiceRunning(const char* name) {
  UniqueService svc = openService(name);
  if (!svc) {
    serviceError("setupIsServiceRunning(): Cannot open service '%s' (%u)!",
                 "setupIsServiceRunning(): Невозможно открыть службу '%s' (%u)!", name, GetLastError());
    return kSvcError;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(svc.get(), &status)) {
    serviceError("setupIsServiceRunning(): Cannot query service '%s' (%u)!",
                 "setupIsServiceRunning(): Невозможно запросить службу '%s' (%u)!", name, GetLastError());
    return kSvcError;
  }
  return status.dwCurrentState == SERVICE_STOPPED ? kSvcNo : kSvcYes;
}
int setupIsServiceRunning(const SvcEnv& svc) { return setupIsServiceRunning(nameOf(svc)); }

int setupStopService(const char* name) {
  {
    UniqueService svc = openService(name);
    if (!svc) {
      serviceError("setupStopService(): Cannot open service '%s' (%u)!",
                   "setupStopService(): Невозможно открыть службу '%s' (%u)!", name, GetLastError());
      return kSvcError;
    }
    SERVICE_STATUS status{};
    if (!ControlService(svc.get(), SERVICE_CONTROL_STOP, &status)) {
      const DWORD error = GetLastError();
      if (error == ERROR_SERVICE_NOT_ACTIVE) return kSvcYes;
      serviceError("setupStopService(): Cannot control [stop] service '%s' (%u)!",
                   "setupStopService(): Невозможно управлять [останов.] слубжой '%s' (%u)!", name, error);
      return kSvcError;
    }
  }
  for (int poll = 0; poll < 600; ++poll) {
    const int running = setupIsServiceRunning(name);
    if (running == kSvcNo) return kSvcYes;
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
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return kSvcYes;
    serviceError("setupRemoveService(): Cannot open service '%s' (%u)!",
                 "setupRemoveService(): Невозможно открыть службу '%s' (%u)!", name, error);
    return kSvcError;
  }
  if (!DeleteService(svc.get())) {
    serviceError("setupRemoveService(): Cannot delete service '%s' (%u)!",
                 "setupRemoveService(): Невозможно удалить службу '%s' (%u)!", name, GetLastError());
    return kSvcError;
  }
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
  FixedText<160> english, russian;
  if (!svc) {
    const DWORD error = GetLastError();
    english.format("%s(): Cannot open service '%%s' (%%u)!", who);
    russian.format("%s(): Невозможно открыть службу '%%s' (%%u)!", who);
    serviceError(english.c_str(), russian.c_str(), name, error);
    return 0;
  }
  if (!StartServiceA(svc.get(), 0, nullptr) && !(byName && GetLastError() == ERROR_SERVICE_ALREADY_RUNNING)) {
    const DWORD error = GetLastError();
    english.format("%s(): Cannot start service '%%s' (%%u)!", who);
    russian.format("%s(): Невозможно запустить службу '%%s' (%%u)!", who);
    serviceError(english.c_str(), russian.c_str(), name, error);
    return 0;
  }
  return 1;
}

}  // namespace

int setupStartService(const SvcEnv& env) { return startService(nameOf(env), "setupStartService", false); }
int setupStartSvcByName(const char* name) { return startService(name, "setupStartSvcByName", true); }

int setupInstallService(const SvcEnv& env, const char* dir) {
  const char* name = nameOf(env);
  const SvcDef& def = *env.def;
  auto installError = [&](DWORD error) {
    serviceError("setupInstallService(): Cannot install service '%s' (%u)!",
                 "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", name, error);
    return 0;
  };
  if (!managerOpen()) return 0;
  char image[520] = {};
  if (dir) {
    // Built whole first: an image path that does not fit is refused, not cut.
    std::string path(dir);
    if (!path.empty() && path.back() != '\\') path += '\\';
    if (def.subDir && def.subDir[0]) {
      path += def.subDir.get();
      if (path.back() != '\\') path += '\\';
    }
    path += def.imageName ? def.imageName.get() : "";
    if (path.size() >= sizeof image) return installError(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(image, path.c_str(), path.size() + 1);
    fsAdminShareToLocal(image);  // a path of any other form is used as it is
  }
  const char* display = ctx.english ? def.displayNameEn.get() : def.displayNameRu.get();
  UniqueService svc(CreateServiceA(ctx.serviceManager.get(), name, display, SERVICE_ALL_ACCESS,
                                   def.serviceType, static_cast<DWORD>(env.startType), SERVICE_ERROR_NORMAL,
                                   dir ? image : nullptr, nullptr, nullptr, env.dependencies.get(), nullptr,
                                   nullptr));
  if (!svc) return installError(GetLastError());
  return 1;
}

// --- tables ---------------------------------------------------------------------

namespace {

void readSvcDef(const char* script, std::string_view key) {
  FixedText<200> section;
  section.format("Svc.%.*s", static_cast<int>(key.size()), key.data());
  SvcDef* rec = nullptr;
  for (SvcDef& d : svcDefs)
    if (!d.name) {
      rec = &d;
      break;
    }
  if (!rec) return;
  SvcDef def;
  if (!setupReadAndAllocIniStr(script, section.c_str(), "bin", &def.imageName) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "ap", &def.subDir) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "dne", &def.displayNameEn) ||
      !setupReadAndAllocIniStr(script, section.c_str(), "dnr", &def.displayNameRu))
    return;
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
      env.dependencies = std::make_unique<char[]>(2 * len + 5);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (std::size_t i = 0; i < len; ++i) env.dependencies[i] = deps[i] == '`' ? '\0' : deps[i];
  }
  env.startType = static_cast<std::int32_t>(GetPrivateProfileIntA(envSection.c_str(), "s", 0, script));
  env.startNow = GetPrivateProfileIntA(envSection.c_str(), "sts", 0, script);
  env.def = def;
  *rec = std::move(env);
}

}  // namespace

void setupClearServiceTables() {
  for (SvcEnv& e : svcEnvs) e = SvcEnv{};
  for (SvcDef& d : svcDefs) d = SvcDef{};
}

int setupReadServices(const char* script) {
  setupClearServiceTables();
  bool anyDef = false;
  setupForEachListLine(script, "ISvcs", 1024, 127, [&](std::string_view key, std::string_view) {
    anyDef = true;
    readSvcDef(script, key);
  });
  if (!anyDef) return 0;
  const unsigned environment = (ctx.masterStopZazizad ? 1u : 0u) | (ctx.is64BitWindows ? 2u : 0u);
  FixedText<16> envSection;
  envSection.format("ISvcs%u", environment);
  std::vector<char> raw(1026, '\0');
  if (GetPrivateProfileSectionA(envSection.c_str(), raw.data(), 1024, script) == 0) return 0;
  int counted = 0;
  setupForEachListLine(script, envSection.c_str(), 1024, 127, [&](std::string_view defKey, std::string_view envKey) {
    ++counted;
    readSvcEnv(script, defKey, envKey);
  });
  if (counted == 0) {
    guiMessageBox("No services in configuration!", guiAttentionCaption(), MB_YESNO | MB_ICONHAND);
    for (SvcEnv& e : svcEnvs) e = SvcEnv{};
    return 0;
  }
  return 1;
}

int setupHasServices() { return svcEnvs[0].def ? 1 : 0; }

int setupAnyServiceInstalled() {
  int any = 0;
  forEachInUse([&](SvcEnv& svc) {
    if (!any && setupIsServiceInstalled(svc) != kSvcNo) any = 1;
  });
  return any;
}

int setupQueryServiceStates() {
  forEachInUse([](SvcEnv& svc) { svc.flags = 0; });
  forEachInUse([](SvcEnv& svc) {
    if (setupIsServiceInstalled(svc) != kSvcNo) {
      svc.flags |= kSvcExisted;
      if (setupIsServiceRunning(svc) != kSvcNo) svc.flags |= kSvcRunning;
    }
  });
  int anyRunning = 0;
  forEachInUse([&](SvcEnv& svc) {
    const int startType = setupGetServiceStartType(svc);
    if (startType != -1) svc.startType = startType;
    if (svc.flags & kSvcRunning) anyRunning = 1;
  });
  return anyRunning;
}

// --- install steps ---------------------------------------------------------------

namespace {

bool stopRunningServices() {
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
    if (ok && (svc.flags & kSvcRunning) && setupStopService(svc) != kSvcYes) ok = false;
  });
  return ok;
}

bool removeExistingServices() {
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
    if (ok && (svc.flags & kSvcExisted) && setupRemoveService(svc) != kSvcYes) ok = false;
  });
  return ok;
}

}  // namespace

int instIsZazizadFree() {
  FixedText<600> path(ctx.installDir);
  fsAddBackslash(path);
  path.append(kZazizadDllName);
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (file) return 1;
  return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

int setupWaitUntilIdle(bool (*idle)(), const char* question) {
  for (;;) {
    for (int test = 0; test < 5; ++test) {
      if (idle()) return 1;
      if (test < 4) setupPause(1000);
    }
    if (guiMessageBox(question, guiAttentionCaption(), MB_YESNO | MB_ICONHAND) != IDYES) return 0;
  }
}

int instWaitPrevProcesses() {
  return setupWaitUntilIdle(
      [] { return ctx.networkMode ? instIsZazizadFree() != 0 : setupIsPackageIdle(); },
      tr("Some processes of previous installation are still running!\nCopying impossible. "
         "Terminate them and try again.\nPress <NO> to abort.",
         "Какие-то из задач предыдущей установки до сих пор запущены!\nКопирование файлов "
         "невозможно. Попробуйте завершить эти процессы\nи нажмите <Да> для продолжения "
         "установки или <Нет>,\nесли желаете ее прервать."));
}

int instStopServices() {
  if (!ctx.isNT) return 1;
  const bool running = setupQueryServiceStates() != 0;
  if (running || setupAnyServiceInstalled()) {
    if (guiMessageBoxF(
            guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION,
            tr("Some services in the system %s have to be stopped/replaced.\nDo you wish to stop them now?",
               "В системе %s запущены службы устанавливаемого ПО!\nДля продолжения установки их "
               "необходимо остановить.\nПодтверждаете остановку?"),
            ctx.networkMode ? ctx.targetComputer.c_str() : "") != IDYES)
      return 0;
    guiSetStatus(tr("Stopping the services ...", "Остановка служб ..."));
    setupPause(300);
  }
  while (!stopRunningServices()) {
    if (guiMessageBox(tr("Error stopping services!\nRetry?", "Ошибка остановки служб!\nЖелаете повторить?"),
                      guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 0;
  }
  setupPause(2000);
  if (!instWaitPrevProcesses()) return 0;
  return removeExistingServices() ? 1 : 0;
}

int instInstallServices() {
  if (!ctx.isNT) return 1;
  guiSetStatus(tr("Installing services ...", "Инсталляция служб ..."));
  bool ok = true;
  forEachInUse([&](SvcEnv& svc) {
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
    if (!(svc.flags & kSvcInstalled) || !svc.startNow || (svc.startType != 2 && svc.startType != 3)) return;
    guiSetStatus(tr("Starting drivers ...", "Запуск драйверов ..."));
    if (!setupStartService(svc)) result = 0;
  });
  return result;
}

void instRestorePrevServices() {
  if (ctx.servicesInstalled || !ctx.prevInstallFound) return;
  forEachInUse([](SvcEnv& svc) {
    if ((svc.flags & kSvcExisted) && svc.startType != -1) setupInstallService(svc, ctx.prevInstallDir.c_str());
  });
}

bool setupIsPackageIdle() {
  SetLastError(0);
  UniqueKernelHandle mutex(CreateMutexA(saEveryones, FALSE, kPackageMutexName));
  if (!mutex) return true;
  return GetLastError() != ERROR_ALREADY_EXISTS;
}
