// How long operations report progress: the page that runs one sets
// `progressBar` and `statusText` to its own controls, the operation moves them
// through these functions. The operation runs inside a notification with no
// message processed meanwhile, so every call repaints its control at once.
#pragma once

#include <windows.h>

#include <cstdint>

// part × 100 / whole, rounded to the nearest integer as MulDiv rounds, without
// MulDiv's 31-bit limit; 100 when `whole` is 0.
int guiPercent(std::uint64_t part, std::uint64_t whole);

void guiShowProgress();
void guiSetProgress(int percent);
void guiHideProgress();
void guiSetStatus(const char* text);
void guiBusyCursor();
void guiNormalCursor();

// A long operation's view for one scope: the port reports to a page's
// progress bar and status text (either may be none) under the busy cursor;
// afterwards the status is cleared and the port reports nowhere again.
class ProgressScope {
 public:
  ProgressScope(HWND progressBar, HWND statusText);
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  ~ProgressScope();
};
