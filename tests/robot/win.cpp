/*
 * Implements the conversion and messaging helpers declared in win.hpp. utf8 and wide call the
 * Win32 converters twice, first to get the length and then to fill the string, and return an empty
 * string for empty input. window_text asks the window through send and falls back to
 * InternalGetWindowText.
 */
#include "win.hpp"

#include <vector>

namespace robot {

std::string utf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

SendResult send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  // Half a second is long for a message pump that works and short enough for
  // the robot to go on watching when the program is busy.
  if (!SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG | SMTO_NORMAL, 500, &result))
    return {false, 0};
  return {true, static_cast<LRESULT>(result)};
}

std::wstring window_text(HWND w) {
  auto len = send(w, WM_GETTEXTLENGTH);
  if (len.ok && len.value >= 0) {
    // Two extra characters leave room for the terminator. wcsnlen bounds the result even if the
    // text grew between the two sends.
    std::vector<wchar_t> buf(static_cast<size_t>(len.value) + 2);
    auto got = send(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    if (got.ok) return std::wstring(buf.data(), wcsnlen(buf.data(), buf.size()));
  }
  wchar_t buf[1024];
  // The fallback returns at most 1023 characters.
  int n = InternalGetWindowText(w, buf, static_cast<int>(std::size(buf)));
  return std::wstring(buf, n > 0 ? n : 0);
}

std::wstring class_name(HWND w) {
  wchar_t buf[256];
  int n = GetClassNameW(w, buf, static_cast<int>(std::size(buf)));
  return std::wstring(buf, n > 0 ? n : 0);
}

}  // namespace robot
