// Small helpers shared by the server package's programs: owners for Win32
// handles, the installation directory of the running module, the package's
// process mutex and plain text logs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace orvn {

// Owns one handle; Close is the function that releases it, Invalid the value
// that means "none".
template <class H, auto Close, auto Invalid>
class Owner {
 public:
  Owner() = default;
  explicit Owner(H h) : h_(h) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& o) noexcept : h_(std::exchange(o.h_, Invalid())) {}
  Owner& operator=(Owner&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, Invalid()));
    return *this;
  }
  ~Owner() { reset(); }

  void reset(H h = Invalid()) {
    if (h_ != Invalid()) Close(h_);
    h_ = h;
  }
  H get() const { return h_; }
  explicit operator bool() const { return h_ != Invalid(); }

 private:
  H h_ = Invalid();
};

inline HANDLE nullHandle() { return nullptr; }
inline HANDLE invalidFile() { return INVALID_HANDLE_VALUE; }
inline SC_HANDLE nullService() { return nullptr; }
inline HMODULE nullModule() { return nullptr; }
inline void closeHandle(HANDLE h) { CloseHandle(h); }
inline void closeService(SC_HANDLE h) { CloseServiceHandle(h); }
inline void freeModule(HMODULE h) { FreeLibrary(h); }

using KernelHandle = Owner<HANDLE, closeHandle, nullHandle>;
using FileHandle = Owner<HANDLE, closeHandle, invalidFile>;
using ServiceHandle = Owner<SC_HANDLE, closeService, nullService>;
using Module = Owner<HMODULE, freeModule, nullModule>;

// The mutex every running program of the package keeps open, so that the
// installer can tell whether the installed package is in use.
inline constexpr char kPackageMutex[] = "TslyFtMtx$";

// Opens (or creates) the package mutex. The DACL is null so that an installer
// running under another account than the service (LocalSystem) can still open
// it and so sees it exists instead of being refused access.
inline KernelHandle openPackageMutex() {
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  return KernelHandle(CreateMutexA(&sa, FALSE, kPackageMutex));
}

// Directory of the given module (null: the running program), with a trailing
// backslash: the package's programs find everything relative to it.
inline std::string moduleDir(HMODULE module = nullptr) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string dir(path, n < MAX_PATH ? n : 0);
  const auto slash = dir.find_last_of('\\');
  dir.erase(slash == std::string::npos ? 0 : slash + 1);
  return dir;
}

inline std::string withBackslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// Appends one CRLF-terminated line to a text file, creating it when missing.
// Lines are written with one call so that two writers do not interleave.
inline bool appendLine(const std::string& path, std::string_view line) {
  FileHandle f(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  std::string text(line);
  text += "\r\n";
  DWORD written = 0;
  return WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// Whole file as bytes; false when it cannot be read.
inline bool readFile(const std::string& path, std::string& out) {
  FileHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  const DWORD size = GetFileSize(f.get(), nullptr);
  if (size == INVALID_FILE_SIZE) return false;
  out.assign(size, '\0');
  DWORD got = 0;
  return size == 0 || (ReadFile(f.get(), out.data(), size, &got, nullptr) && got == size);
}

inline bool writeFile(const std::string& path, std::string_view bytes) {
  FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD written = 0;
  return WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Local time as "dd.mm.yyyy hh:mm:ss", the form the product uses in its logs.
inline std::string timeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  wsprintfA(buf, "%02u.%02u.%04u %02u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
            t.wSecond);
  return buf;
}

}  // namespace orvn
