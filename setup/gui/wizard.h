// The wizard: a property sheet of six pages that is the installer's whole
// interactive life, from the welcome page to the finish page.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "base/text.h"

// Builds the pages, the watermark and the title font, shows the sheet
// modally and returns what the sheet returned. `ownerWindow` is none after.
int guiRunWizard();

// The sheet's title; with `withVersion` and a known package version it names
// the version too. In network mode it names the target computer.
FixedText<640> guiSheetTitle(bool withVersion);

// Centres a window that has no parent in the full-screen client area.
void guiCenterWindow(HWND window);

// The watermark: bitmap `id` of `instance` in the top-left corner of a
// screen-compatible canvas of width × height filled with the colour of the
// picture's top-left pixel. Empty when the picture or the canvas cannot be made.
UniqueBitmap guiMakeWatermark(HINSTANCE instance, int id, int width, int height);

// Sheet resources.
constexpr int kBmpWatermarkRussian = 147;  // 344 × 180, 8 bits per pixel
constexpr int kBmpWatermarkEnglish = 148;  // 344 × 100, 8 bits per pixel
constexpr int kWatermarkWidth = 1500;
constexpr int kWatermarkHeight = 180;
// The sheet flags: Wizard97 of common controls 4.71 with a watermark given
// as a bitmap handle.
constexpr DWORD kSheetWizard97 = 0x2000;
constexpr DWORD kSheetWatermark = 0x8000;
constexpr DWORD kSheetWatermarkIsBitmap = 0x10000;
constexpr DWORD kSheetFlags = kSheetWizard97 | kSheetWatermark | kSheetWatermarkIsBitmap;
