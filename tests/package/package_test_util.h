// What the demo package's tests share: the staged sections, reading the
// staged setup script as the installer reads it, an installed copy of the
// package, services created for one test, and small file helpers.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "package_paths.h"
#include "script/rules/list_rules.h"

namespace pkgtest {

inline std::string moduleDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path);
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

// The staged sections: <dir>\<section>\<file>.
inline std::string sectionsDir() {
  const std::string rel = moduleDir() + kSectionsFromTests;
  char full[MAX_PATH] = {};
  GetFullPathNameA(rel.c_str(), MAX_PATH, full, nullptr);
  return full;
}

inline std::string scriptPath() { return sectionsDir() + "\\Main\\orvnserv.ini"; }

inline std::string iniString(const char* section, const char* key, const std::string& ini = scriptPath()) {
  char buf[1024] = {};
  GetPrivateProfileStringA(section, key, "", buf, sizeof buf, ini.c_str());
  return buf;
}

inline int iniInt(const char* section, const char* key, int def, const std::string& ini = scriptPath()) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, ini.c_str()));
}

struct Line {
  std::string key, value;
};

// A list section as the installer reads it: lines cut to `lineMax`
// characters, those with "=" split at the first one.
inline std::vector<Line> iniList(const char* section, std::size_t lineMax = kListLineMax,
                                 const std::string& ini = scriptPath()) {
  std::vector<Line> lines;
  setupForEachListLine(ini.c_str(), section, 131072, lineMax, [&](std::string_view key, std::string_view value) {
    lines.push_back({std::string(key), std::string(value)});
  });
  return lines;
}

// The package's version as the installer packs it: major << 16 | minor.
inline DWORD packedVersion() {
  unsigned major = 0, minor = 0;
  std::sscanf(iniString("Info", "Version").c_str(), "%u.%u", &major, &minor);
  return major << 16 | minor;
}

inline bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string readAll(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out(GetFileSize(h, nullptr), '\0');
  DWORD got = 0;
  if (!out.empty()) ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
  CloseHandle(h);
  out.resize(got);
  return out;
}

inline void writeAll(const std::string& path, std::string_view bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (h == INVALID_HANDLE_VALUE) return;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// Plain files directly in a directory.
inline std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

inline std::set<std::string> dirsIn(const std::string& dir) {
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string n = fd.cFileName;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != "..") names.insert(n);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

inline void deleteTree(const std::string& dir) {
  for (const auto& f : filesIn(dir)) {
    SetFileAttributesA((dir + "\\" + f).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA((dir + "\\" + f).c_str());
  }
  for (const auto& d : dirsIn(dir)) deleteTree(dir + "\\" + d);
  RemoveDirectoryA(dir.c_str());
}

inline void createPath(const std::string& path) {
  for (std::size_t i = 3; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

inline std::string uniqueSuffix() {
  static int counter = 0;
  return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// The package installed as the installer lays it out: every section's files
// in the installation directory or its sub-directory d, each file in its
// ASubDir when it has one, and the product's data directories. Deleted again
// at the end of the test.
class InstalledCopy {
 public:
  explicit InstalledCopy(const std::string& name)
      : dir_("C:\\package-tests\\" + name + "-" + uniqueSuffix()) {
    deleteTree(dir_);
    createPath(dir_);
    for (const char* d : {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"})
      createPath(dir_ + "\\" + d);
    for (const auto& [section, unused] : iniList("ISections")) {
      const std::string sub = iniString(("Sec." + section).c_str(), "d");
      const std::string target = sub.empty() ? dir_ : dir_ + "\\" + sub;
      createPath(target);
      for (const auto& file : filesIn(sectionsDir() + "\\" + section)) {
        const std::string asub = iniString(file.c_str(), "ASubDir");
        const std::string to = asub.empty() ? target : target + "\\" + asub;
        createPath(to);
        CopyFileA((sectionsDir() + "\\" + section + "\\" + file).c_str(), (to + "\\" + file).c_str(),
                  FALSE);
      }
    }
  }
  ~InstalledCopy() { deleteTree(dir_); }
  InstalledCopy(const InstalledCopy&) = delete;
  InstalledCopy& operator=(const InstalledCopy&) = delete;

  // Without a trailing backslash.
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return dir_ + "\\" + rel; }

 private:
  std::string dir_;
};

// A service or driver created for one test, stopped and deleted afterwards.
class TestService {
 public:
  TestService(const std::string& name, DWORD type, const std::string& image,
              const char* dependencies = nullptr)
      : name_(name) {
    scm_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm_) return;
    svc_ = CreateServiceA(scm_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, type,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr,
                          nullptr, dependencies, nullptr, nullptr);
    createError_ = svc_ ? 0 : GetLastError();
  }
  ~TestService() {
    if (svc_) {
      SERVICE_STATUS s;
      if (ControlService(svc_, SERVICE_CONTROL_STOP, &s)) waitFor(SERVICE_STOPPED);
      DeleteService(svc_);
      CloseServiceHandle(svc_);
    }
    if (scm_) CloseServiceHandle(scm_);
  }
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  bool created() const { return svc_ != nullptr; }
  DWORD createError() const { return createError_; }
  const std::string& name() const { return name_; }
  SC_HANDLE handle() const { return svc_; }

  // Starts the service; 0 on success, else the error of StartService.
  DWORD start() const { return StartServiceA(svc_, 0, nullptr) ? 0 : GetLastError(); }
  DWORD stop() const {
    SERVICE_STATUS s;
    return ControlService(svc_, SERVICE_CONTROL_STOP, &s) ? 0 : GetLastError();
  }
  DWORD state() const {
    SERVICE_STATUS s{};
    return QueryServiceStatus(svc_, &s) ? s.dwCurrentState : 0;
  }
  // Polls (at most 600 times, 100 ms apart) until the service reaches
  // `wanted` or settles in another final state; returns the state seen last.
  DWORD waitFor(DWORD wanted) const {
    DWORD st = state();
    for (int i = 0; i < 600 && st != wanted; ++i) {
      if (wanted == SERVICE_RUNNING && st == SERVICE_STOPPED && i > 20) break;
      Sleep(100);
      st = state();
    }
    return st;
  }
  bool deleteNow() {
    const bool ok = DeleteService(svc_);
    CloseServiceHandle(svc_);
    svc_ = nullptr;
    return ok;
  }

 private:
  std::string name_;
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE svc_ = nullptr;
  DWORD createError_ = 0;
};

// The process of a running own-process service.
class ServiceProcess {
 public:
  explicit ServiceProcess(SC_HANDLE svc) {
    SERVICE_STATUS_PROCESS st{};
    DWORD need = 0;
    if (QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &need) &&
        st.dwProcessId)
      process_ = OpenProcess(SYNCHRONIZE, FALSE, st.dwProcessId);
  }
  ~ServiceProcess() {
    if (process_) CloseHandle(process_);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  bool valid() const { return process_ != nullptr; }
  // A service reports "stopped" before its process exits; at most 60 s.
  bool waitForEnd() const { return WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0; }

 private:
  HANDLE process_ = nullptr;
};

inline bool serviceExists(const std::string& name) {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = OpenServiceA(scm, name.c_str(), SERVICE_QUERY_STATUS);
  const DWORD error = svc ? 0 : GetLastError();
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return error != ERROR_SERVICE_DOES_NOT_EXIST;
}

// What the installer's idle test sees: does any process hold the package
// mutex? (It creates the mutex and looks for ERROR_ALREADY_EXISTS.)
inline bool packageMutexHeld() {
  SetLastError(0);
  HANDLE h = CreateMutexA(nullptr, FALSE, "TslyFtMtx$");
  const DWORD error = GetLastError();
  if (h) CloseHandle(h);
  return error == ERROR_ALREADY_EXISTS;
}

// What the installer's network-mode test sees: can "zazizad.dll" be opened
// for full access while others may only read it? 0 when it can, else the error.
inline DWORD zazizadOpenError(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

}  // namespace pkgtest
