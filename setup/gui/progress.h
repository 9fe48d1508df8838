// How long operations report progress: the page that runs one sets
// `progressBar` and `statusText` to its own controls, the operation moves them
// through these functions. The operation runs inside a notification with no
// message processed meanwhile, so every call repaints its control at once.
#pragma once

#include <cstdint>

// part × 100 / whole, rounded to the nearest integer as MulDiv rounds, without
// MulDiv's 31-bit limit.
int guiPercent(std::uint64_t part, std::uint64_t whole);

void guiShowProgress();
void guiSetProgress(int percent);
void guiHideProgress();
void guiSetStatus(const char* text);
void guiBusyCursor();
void guiNormalCursor();
