// Owners for the Win32 handles the installer opens. Each closes its handle in
// its destructor, so an operation cannot return with one left open.
#pragma once

#include <windows.h>

#include <utility>

// H is the raw handle type. Traits gives its empty value (invalid) and the way to free it (close),
// so handles that are empty as null and handles that are empty as INVALID_HANDLE_VALUE share one
// owner.
template <class H, class Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(H h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  // A moved-from owner holds the empty value and frees nothing.
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    // Frees the handle held so far, then takes o's.
    if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  void reset(H h = Traits::invalid()) {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }
  H get() const { return h_; }
  // The caller takes over closing the returned handle.
  H release() { return std::exchange(h_, Traits::invalid()); }
  // For APIs that return a handle through a pointer: any handle already held is freed first, so
  // refilling an owner does not leak it.
  H* put() {
    reset();
    return &h_;
  }
  explicit operator bool() const { return h_ != Traits::invalid(); }

 private:
  H h_ = Traits::invalid();
};

// CreateEvent and its kind fail with null, while CreateFile fails with INVALID_HANDLE_VALUE. With
// the wrong traits, the bool test would take a failure for a handle.
struct KernelHandleTraits {  // events, mutexes, processes, tokens
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile: failure is INVALID_HANDLE_VALUE
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
// FindFirstFile's handles must be closed with FindClose, not CloseHandle.
struct FindHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
  static HKEY invalid() { return nullptr; }
  static void close(HKEY h) { RegCloseKey(h); }
};
struct ServiceHandleTraits {
  static SC_HANDLE invalid() { return nullptr; }
  static void close(SC_HANDLE h) { CloseServiceHandle(h); }
};
struct ModuleTraits {
  static HMODULE invalid() { return nullptr; }
  static void close(HMODULE h) { FreeLibrary(h); }
};
struct GdiObjectTraits {
  static HGDIOBJ invalid() { return nullptr; }
  static void close(HGDIOBJ h) { DeleteObject(h); }
};

using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueFile = UniqueHandle<HANDLE, FileHandleTraits>;
using UniqueFind = UniqueHandle<HANDLE, FindHandleTraits>;
using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueService = UniqueHandle<SC_HANDLE, ServiceHandleTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, GdiObjectTraits>;
