// Small Win32 helpers for the robot: RAII owners for kernel and desktop
// handles, UTF-8/UTF-16 conversion and access to other processes' windows.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace robot {

// Owns a HANDLE closed with CloseHandle (process, thread, file, job, snapshot).
// INVALID_HANDLE_VALUE and null both mean "no handle".
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_ = nullptr;
};

// Owners for the other handle kinds the robot touches.
struct DesktopCloser {
  void operator()(HDESK d) const { CloseDesktop(d); }
};
using Desktop = std::unique_ptr<std::remove_pointer_t<HDESK>, DesktopCloser>;

struct ModuleFreer {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

struct WindowDestroyer {
  void operator()(HWND w) const { DestroyWindow(w); }
};
using OwnWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct GdiDeleter {
  void operator()(HGDIOBJ o) const { DeleteObject(o); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiDeleter>;

struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// A window's DC, released with ReleaseDC.
class WindowDc {
public:
  explicit WindowDc(HWND w) : w_(w), dc_(GetDC(w)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(w_, dc_);
  }
  HDC get() const { return dc_; }

private:
  HWND w_;
  HDC dc_;
};

// Keeps an object selected into a DC for a scope.
class Selection {
public:
  Selection(HDC dc, HGDIOBJ o) : dc_(dc), old_(SelectObject(dc, o)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() { SelectObject(dc_, old_); }

private:
  HDC dc_;
  HGDIOBJ old_;
};

std::string utf8(std::wstring_view w);
std::wstring wide(std::string_view s);

// Sends a message to a window that may belong to another process, without
// waiting long when its thread is busy. Empty when the send did not complete.
struct SendResult {
  bool ok;
  LRESULT value;
};
SendResult send(HWND w, UINT msg, WPARAM wp = 0, LPARAM lp = 0);

// The text of any window (WM_GETTEXT, marshalled across processes), falling
// back to the text the window manager keeps when the owner is busy.
std::wstring window_text(HWND w);
std::wstring class_name(HWND w);

}  // namespace robot
