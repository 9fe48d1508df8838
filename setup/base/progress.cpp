/*
 * Drives the progress bar and status text that ProgressScope puts in ctx. Each call does nothing
 * while its control is null, and repaints at once because no messages are processed during an
 * operation. Showing resets the range to 0–100 and the position to 0 before the bar appears;
 * hiding repaints the parent first.
 */
#include "base/progress.h"

#include <windows.h>
#include <commctrl.h>

#include "base/context.h"
#include "base/log.h"

namespace {

void repaint(HWND window) {
  if (!window) return;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

}  // namespace

int guiPercent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 100;  // nothing to do is all done
  // Adding half of whole before dividing rounds to the nearest value: 1 of 3 gives (100 + 1) / 3 =
  // 33, and 2 of 3 gives (200 + 1) / 3 = 67.
  return static_cast<int>((part * 100 + whole / 2) / whole);
}

void guiShowProgress() {
  if (!ctx.progressBar) return;
  repaint(GetParent(ctx.progressBar));
  SendMessageA(ctx.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendMessageA(ctx.progressBar, PBM_SETPOS, 0, 0);
  ShowWindow(ctx.progressBar, SW_SHOW);
  repaint(ctx.progressBar);
}

void guiSetProgress(int percent) {
  if (!ctx.progressBar) return;
  SendMessageA(ctx.progressBar, PBM_SETPOS, static_cast<WPARAM>(percent % 101), 0);
  repaint(ctx.progressBar);
}

void guiHideProgress() {
  if (!ctx.progressBar) return;
  repaint(GetParent(ctx.progressBar));
  ShowWindow(ctx.progressBar, SW_HIDE);
  repaint(ctx.progressBar);
}

void guiSetStatus(const char* text) {
  if (text && *text) logEvent("status", text);
  if (!ctx.statusText) return;
  SetWindowTextA(ctx.statusText, text ? text : "");
  repaint(ctx.statusText);
}

ProgressScope::ProgressScope(HWND progressBar, HWND statusText) {
  ctx.statusText = statusText;
  guiBusyCursor();
  ctx.progressBar = progressBar;
}

ProgressScope::~ProgressScope() {
  ctx.progressBar = nullptr;
  guiNormalCursor();
  // This runs while statusText is still set, so the control is emptied; an empty text is not
  // logged.
  guiSetStatus("");
  ctx.statusText = nullptr;
}

void guiBusyCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }
void guiNormalCursor() { SetCursor(LoadCursorA(nullptr, IDC_ARROW)); }
