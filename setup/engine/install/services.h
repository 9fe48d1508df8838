// The package's services and drivers, through the target's service manager:
// the two tables loaded from the setup script, the service operations, and the
// install steps that stop, remove, create and start them.
#pragma once

#include <functional>

#include "base/box.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"

struct SvcDef {
  std::unique_ptr<char[]> name;  // in use when set
  std::unique_ptr<char[]> imageName;
  std::unique_ptr<char[]> subDir;
  std::unique_ptr<char[]> displayNameEn;
  std::unique_ptr<char[]> displayNameRu;
  std::uint32_t serviceType = 0;
};

// kSvcStopped and kSvcRemoved: this run stopped, or deleted, a service of the
// previous installation; what an installation that does not complete undoes.
enum SvcFlags : std::uint32_t {
  kSvcExisted = 1,
  kSvcRunning = 2,
  kSvcInstalled = 4,
  kSvcStopped = 8,
  kSvcRemoved = 16,
};

// An existing service as the service manager held it when the states were
// queried: what the exit puts back when this run's services never came,
// whatever directory the run had chosen meanwhile.
struct SvcRecorded {
  bool present = false;
  std::uint32_t serviceType = 0;
  std::uint32_t startType = 0;
  FixedText<1024> image;
  FixedText<256> displayName;
  std::vector<char> dependencies;  // double-NUL list, empty when none
};

struct SvcEnv {
  SvcDef* def = nullptr;  // in use when set
  std::unique_ptr<char[]> dependencies;  // double-NUL list, or null
  std::int32_t startType = 0;            // -1: not created by this run
  std::uint32_t startNow = 0;
  std::uint32_t flags = 0;
  SvcRecorded recorded;
};

constexpr std::size_t kMaxServices = 32;
std::array<SvcDef, kMaxServices>& setupSvcDefs();
std::array<SvcEnv, kMaxServices>& setupSvcEnvs();

// Opens the service control manager for the whole run (start-up); 1/0.
int setupOpenServiceManager();
void setupCloseServiceManager();

// The answers of the queries and of stop and remove: yes (done), no, or a
// failure that has been shown.
enum SvcResult : int { kSvcError = -1, kSvcNo = 0, kSvcYes = 1 };

int setupIsServiceInstalled(const SvcEnv& svc);
int setupIsServiceInstalled(const char* name);
int setupGetServiceStartType(const SvcEnv& svc);
// The image path (program or driver, with any quotes and arguments) of an
// existing service; 0 when it cannot be read.
int setupGetServiceImage(const char* name, FixedText<1024>& image);
int setupIsServiceRunning(const SvcEnv& svc);
int setupIsServiceRunning(const char* name);
int setupStopService(const SvcEnv& svc);
int setupStopService(const char* name);
int setupRemoveService(const SvcEnv& svc);
int setupRemoveService(const char* name);
int setupStartService(const SvcEnv& svc);
int setupStartSvcByName(const char* name);
int setupInstallService(const SvcEnv& svc, const char* dir);

void setupClearServiceTables();
int setupReadServices(const char* script);
int setupHasServices();
int setupAnyServiceInstalled();
int setupQueryServiceStates();

// True when no process of the installed package holds its mutex.
bool setupIsPackageIdle();
// Tests `idle` up to 5 times, 1000 ms apart; when every test fails, asks
// `question` (Yes/No, stop icon, the attention caption): Yes tests 5 times
// again, anything else gives 0. 1 as soon as a test passes.
int setupWaitUntilIdle(bool (*idle)(), BoxQuestion kind, const char* question);

int instStopServices();
int instWaitPrevProcesses();
int instIsZazizadFree();
int instInstallServices();
int instStartDrivers();
// An installation that did not complete, after its stop step began: the
// services this run created are deleted, those of the previous installation
// that it deleted are created again as the service manager held them, and
// those it stopped are started again. Once: a second call, or one after
// instKeepServices, does nothing.
// `whileRemoved` runs once this run's services are gone and before the
// previous ones come back (the files they run are put back then).
void instUndoServices(const std::function<void()>& whileRemoved = {});
// The installation completed: what it did to the services stays.
void instKeepServices();
