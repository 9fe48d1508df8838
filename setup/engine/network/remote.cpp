/*
 * Reaches the target computer of a network installation through its service control manager and
 * its registry, keeping the handles in the shared context. setupNOpenServiceManager must run
 * before setupNConnectRegistry, which starts the target's RemoteRegistry service through that
 * manager when a first connect fails, then connects once more. The version and Windows-directory
 * readers open keys under ctx.registryRoot, so they need that connection. Every failure shows a
 * message under the network caption and returns 0.
 */
#include "engine/network/remote.h"

#include <cstdio>

#include "base/box.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/text.h"

namespace {

constexpr const char* kVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kRemoteRegistryService = "RemoteRegistry";

// Each template takes a name for %s and then a Windows error code for %u, so callers pass them in
// that order.
void networkError(const char* english, const char* russian, const char* what, DWORD code) {
  guiMessageBoxF(guiNetworkCaption(), MB_ICONERROR, tr(english, russian), what, static_cast<unsigned>(code));
}

// On success the remote root is owned by ctx.remoteRegistry and also published as
// ctx.registryRoot; on failure neither changes and the error code goes back to the caller.
LONG connectRegistry() {
  HKEY root = nullptr;
  const LONG error = RegConnectRegistryA(ctx.targetComputer.c_str(), HKEY_LOCAL_MACHINE, &root);
  if (error == ERROR_SUCCESS) {
    ctx.remoteRegistry.reset(root);
    ctx.registryRoot = root;
  }
  return error;
}

// A registry text value of at most `size` - 1 characters, terminated.
LONG readText(HKEY key, const char* name, char* out, DWORD size) {
  DWORD type = 0;
  // The query gets one byte less than the buffer so the terminator below always fits; size must be
  // at least 1, and a failed read leaves out empty.
  DWORD got = size - 1;
  const LONG error =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &got);
  out[error == ERROR_SUCCESS ? got : 0] = '\0';
  return error;
}

}  // namespace

const char* guiNetworkCaption() { return tr("Network setup", "Сетевая установка"); }

int setupNOpenServiceManager() {
  ctx.remoteServiceManager.reset(OpenSCManagerA(ctx.targetComputer.c_str(), nullptr, MAXIMUM_ALLOWED));
  if (ctx.remoteServiceManager) return 1;
  networkError("Cannot open remote service manager ( %s, %u)!",
               "Невозможно отрыть удаленный менеджер служб ( %s, %u)!", ctx.targetComputer.c_str(),
               GetLastError());
  return 0;
}

int setupNConnectRegistry() {
  // When the target's registry already answers, the service is neither opened nor started.
  if (connectRegistry() == ERROR_SUCCESS) return 1;
  {
    UniqueService service(OpenServiceA(ctx.remoteServiceManager.get(), kRemoteRegistryService, MAXIMUM_ALLOWED));
    if (!service) {
      networkError("Cannot open remote Remote Registry Service ( %s, %u)!",
                   "Невозможно отрыть Службу Удаленного Реестра ( %s, %u)!", ctx.targetComputer.c_str(),
                   GetLastError());
      return 0;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status)) {
      networkError("Cannot query remote service '%s' (%u)!", "Невозможно запросить удаленную службу '%s' (%u)!",
                   kRemoteRegistryService, GetLastError());
      return 0;
    }
    // Only a stopped service is started, and an already-running reply counts as success; any other
    // state goes straight to the second connect without a pause.
    if (status.dwCurrentState == SERVICE_STOPPED) {
      if (!StartServiceA(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        networkError("Cannot start remote service '%s' (%u)!", "Невозможно запустить удаленную службу '%s' (%u)!",
                     kRemoteRegistryService, GetLastError());
        return 0;
      }
      // The service answers a moment after it has started; the target is
      // not asked again until then. It keeps running after setup ends.
      setupPause(1500);
    }
  }
  // The last try: its own return code, not GetLastError, goes into the message.
  const LONG error = connectRegistry();
  if (error == ERROR_SUCCESS) return 1;
  networkError("Cannot connect remote registry ( %s, %u)!", "Невозможно отрыть удаленный реестр ( %s, %u)!",
               ctx.targetComputer.c_str(), static_cast<DWORD>(error));
  return 0;
}

std::uint32_t setupNVersionWord(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  // Worked example: 6.1 build 7601 gives 6 | 1<<8 | 7601<<16 = 0x1DB10106.
  return (major & 0xFF) | (minor & 0xFF) << 8 | (build & 0x7FFF) << 16;
}

int setupNGetWindowsVersion() {
  UniqueRegKey key;
  LONG error = RegOpenKeyExA(ctx.registryRoot, kVersionKey, 0, KEY_READ, key.put());
  if (error != ERROR_SUCCESS) {
    networkError("Cannot open remote registry key ( %s, %u)!", "Невозможно отрыть удаленный ключ реестра ( %s, %u)!",
                 kVersionKey, static_cast<DWORD>(error));
    return 0;
  }
  char text[128];
  unsigned major = 0, minor = 0, build = 0;
  error = readText(key.get(), "CurrentVersion", text, sizeof text);
  // A CurrentVersion that does not parse as two numbers is reported as ERROR_INVALID_PARAMETER,
  // through the same message as a failed query.
  if (error == ERROR_SUCCESS && std::sscanf(text, "%u.%u", &major, &minor) != 2) error = ERROR_INVALID_PARAMETER;
  if (error == ERROR_SUCCESS) {
    error = readText(key.get(), "CurrentBuildNumber", text, sizeof text);
    if (error == ERROR_SUCCESS && std::sscanf(text, "%u", &build) != 1) error = ERROR_INVALID_PARAMETER;
  }
  if (error != ERROR_SUCCESS) {
    networkError("Cannot query remote Windows NT version ( %s, %u)!",
                 "Невозможно удаленно определить версию Windows NT ( %s, %u)!", ctx.targetComputer.c_str(),
                 static_cast<DWORD>(error));
    return 0;
  }
  // The context fields change only after both reads succeed; a failure leaves the earlier values.
  key.reset();
  ctx.osMajor = major;
  ctx.osMinor = minor;
  ctx.osBuild = build;
  UniqueRegKey wow;
  // The target counts as 64-bit when its HKLM has a WOW6432Node key; any failure to open it,
  // access denied included, reads as 32-bit.
  ctx.is64BitWindows = RegOpenKeyExA(ctx.registryRoot, "Software\\WOW6432Node", 0, KEY_READ, wow.put()) == ERROR_SUCCESS;
  wow.reset();
  ctx.osVersionWord = setupNVersionWord(major, minor, build);
  return 1;
}

DWORD setupNGetWindowsDirectory(char* out, DWORD capacity) {
  UniqueRegKey key;
  LONG error = RegOpenKeyExA(ctx.registryRoot, kVersionKey, 0, KEY_READ, key.put());
  if (error != ERROR_SUCCESS) {
    networkError("setupNGetWindowsDirectory(): Cannot open remote registry key ( %s, %u)!",
                 "setupNGetWindowsDirectory(): Невозможно отрыть удаленный ключ реестра ( %s, %u)!", kVersionKey,
                 static_cast<DWORD>(error));
    return 0;
  }
  char dir[260];
  error = readText(key.get(), "SystemRoot", dir, sizeof dir);
  if (error != ERROR_SUCCESS) {
    networkError("Cannot query remote Windows directory ( %s, %u)!",
                 "Невозможно удаленно определить версию Windows directory ( %s, %u)!", ctx.targetComputer.c_str(),
                 static_cast<DWORD>(error));
    return 0;
  }
  // A short buffer gets a truncated, terminated copy while the full length plus one is still
  // returned (11 for "C:\Windows"), so callers can compare it with capacity.
  if (capacity == 0) return 0;
  lstrcpynA(out, dir, static_cast<int>(capacity));
  return static_cast<DWORD>(lstrlenA(dir)) + 1;
}
