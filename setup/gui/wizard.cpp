#include "gui/wizard.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>

#include <iterator>

#include "base/context.h"
#include "base/guard.h"
#include "base/lang.h"
#include "base/sysdll.h"
#include "gui/pages.h"

namespace {

struct PageDefinition {
  int dialog;
  DLGPROC proc;
};

// The order of the sheet: Back and Next follow it.
constexpr PageDefinition kPages[] = {
    {kDlgWelcome, guiWelcomePageProc},     {kDlgPrevInstall, guiPrevInstallPageProc},
    {kDlgPath, guiPathPageProc},           {kDlgComponents, guiComponentsPageProc},
    {kDlgReady, guiReadyPageProc},         {kDlgFinish, guiFinishPageProc},
};

// The page background: the watermark in the top-left corner of a page-sized
// canvas of its own colour. Built once the first page knows its size, freed
// with the sheet.
struct PageArt {
  HBITMAP watermark = nullptr;  // owned by guiRunWizard
  COLORREF colour = 0;
  SIZE size{};
  UniqueBitmap canvas;
  UniqueBrush brush;
};
PageArt pageArt;

COLORREF topLeftColour(HBITMAP picture) {
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return GetSysColor(COLOR_WINDOW);
  Selection keep(dc.get(), picture);
  return GetPixel(dc.get(), 0, 0);
}

// A screen-compatible canvas of width × height filled with `fill`, with the
// top-left copyWidth × copyHeight of `picture` in its top-left corner.
UniqueBitmap paintCanvas(HBITMAP picture, COLORREF fill, int width, int height, int copyWidth,
                         int copyHeight) {
  WindowDc screen(nullptr);
  UniqueBitmap canvas(CreateCompatibleBitmap(screen.get(), width, height));
  UniqueMemoryDc canvasDc(CreateCompatibleDC(screen.get()));
  UniqueMemoryDc pictureDc(CreateCompatibleDC(screen.get()));
  if (!canvas || !canvasDc || !pictureDc) return {};
  Selection onCanvas(canvasDc.get(), canvas.get());
  Selection onPicture(pictureDc.get(), picture);
  UniqueBrush brush(CreateSolidBrush(fill));
  const RECT all{0, 0, width, height};
  FillRect(canvasDc.get(), &all, brush.get());
  BitBlt(canvasDc.get(), 0, 0, copyWidth, copyHeight, pictureDc.get(), 0, 0, SRCCOPY);
  return canvas;
}

HBRUSH pageBrush(HWND page) {
  if (!pageArt.watermark) return nullptr;
  RECT client{};
  GetClientRect(page, &client);
  const SIZE size{client.right, client.bottom};
  if (pageArt.brush && size.cx <= pageArt.size.cx && size.cy <= pageArt.size.cy)
    return pageArt.brush.get();
  UniqueBitmap canvas = paintCanvas(pageArt.watermark, pageArt.colour, size.cx, size.cy, size.cx, size.cy);
  if (!canvas) return nullptr;
  UniqueBrush brush(CreatePatternBrush(canvas.get()));
  if (!brush) return nullptr;
  pageArt.canvas = std::move(canvas);
  pageArt.brush = std::move(brush);
  pageArt.size = size;
  return pageArt.brush.get();
}

// The sheet's own window procedure while keepTitleProc sees its messages
// first. The window procedure is replaced directly: the subclass functions of
// the common controls have no names before Windows XP.
WNDPROC sheetProc = nullptr;

// Keeps the sheet's title when the sheet shows a page whose dialog has no
// caption of its own: the title is the one the pages set.
LRESULT CALLBACK keepTitleProc(HWND sheet, UINT msg, WPARAM wp, LPARAM lp) {
  const WNDPROC next = sheetProc;
  return setupBoundary<LRESULT>(0, [&]() -> LRESULT {
    // Installed with the ANSI function, the procedure sees ANSI texts.
    if (msg == WM_SETTEXT && (!lp || *reinterpret_cast<const char*>(lp) == 0)) return TRUE;
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
      sheetProc = nullptr;
    }
    return CallWindowProcA(next, sheet, msg, wp, lp);
  });
}

UniqueFont makeTitleFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;  // the record as every Windows since 95 knows it
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  LOGFONTA font = metrics.lfMessageFont;
  font.lfWeight = FW_BOLD;
  FixedText<LF_FACESIZE> face("Verdana Bold");
  lstrcpynA(font.lfFaceName, face.c_str(), LF_FACESIZE);
  WindowDc screen(nullptr);
  font.lfHeight = -(12 * GetDeviceCaps(screen.get(), LOGPIXELSY) / 72);
  return UniqueFont(CreateFontIndirectA(&font));
}

}  // namespace

UniqueBitmap guiMakeWatermark(HINSTANCE instance, int id, int width, int height) {
  UniqueBitmap picture(static_cast<HBITMAP>(
      LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!picture) return {};
  BITMAP info{};
  GetObjectA(picture.get(), sizeof info, &info);
  return paintCanvas(picture.get(), topLeftColour(picture.get()), width, height, info.bmWidth,
                     info.bmHeight);
}

FixedText<640> guiSheetTitle(bool withVersion) {
  FixedText<64> version;
  if (withVersion && ctx.packageVersion != 0)
    version.format(tr(", version %u.%u", ", версия %u.%u"), ctx.packageVersion >> 16,
                   ctx.packageVersion & 0xFFFF);
  FixedText<640> title;
  if (ctx.networkMode)
    title.format(tr("%s%s (%s) network installation", "Сетевая установка %s%s (%s)"),
                 ctx.productLongName.c_str(), version.c_str(), ctx.targetComputer.c_str());
  else
    title.format(tr("%s%s installation", "Установка %s%s"), ctx.productLongName.c_str(),
                 version.c_str());
  return title;
}

void guiCenterWindow(HWND window) {
  if (!window || GetParent(window)) return;
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  MoveWindow(window, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2,
             (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2, width, height, FALSE);
}

int guiRunWizard() {
  // Again in local mode (start-up did it); in network mode for the first
  // time. COM stays initialised for the rest of the run: the shortcuts and
  // the finish actions need it.
  ctx.com.enter();
  // The pages carry progress bars, a class of the common controls, which the
  // library registers only once it is loaded and asked to. Only the wizard
  // shows them: an unattended run does without the library.
  sysInitCommonControls();

  UniquePropSheetPage owned[std::size(kPages)];
  HPROPSHEETPAGE pages[std::size(kPages)] = {};
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DEFAULT;
    page.hInstance = ctx.instance;
    page.pszTemplate = MAKEINTRESOURCEA(kPages[i].dialog);
    page.pfnDlgProc = kPages[i].proc;
    owned[i].reset(sysCreatePropertySheetPage(&page));
    if (!owned[i]) return -1;
    pages[i] = owned[i].get();
  }

  UniqueBitmap watermark =
      guiMakeWatermark(ctx.instance, ctx.english ? kBmpWatermarkEnglish : kBmpWatermarkRussian,
                       kWatermarkWidth, kWatermarkHeight);
  ctx.titleFont = makeTitleFont();

  PROPSHEETHEADERA sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = watermark ? kSheetFlags : kSheetWizard97;
  sheet.hwndParent = nullptr;
  sheet.hInstance = ctx.instance;
  sheet.nPages = std::size(pages);
  // The uninstaller starts on the removal page: it has no package to unpack.
  sheet.nStartPage = ctx.uninstaller ? 1 : 0;
  sheet.phpage = pages;
  sheet.hbmWatermark = watermark.get();
  sheet.hbmHeader = nullptr;

  pageArt = PageArt{};
  if (watermark) {
    pageArt.watermark = watermark.get();
    pageArt.colour = topLeftColour(watermark.get());
  }
  // The sheet destroys the pages it was given.
  for (auto& page : owned) page.release();
  const INT_PTR result = sysPropertySheet(&sheet);
  pageArt = PageArt{};
  ctx.ownerWindow = nullptr;
  return static_cast<int>(result);
}

// ---------------------------------------------------------------------------
// What every page shares.

void guiPageSetTitle(HWND page, bool withVersion) {
  HWND sheet = GetParent(page);
  if (!sheetProc)
    sheetProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(keepTitleProc)));
  SetWindowTextA(sheet, guiSheetTitle(withVersion).c_str());
}

void guiPageActivate(HWND page, DWORD buttons) {
  ctx.ownerWindow = page;
  PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
}

void guiPageDeactivate() { ctx.ownerWindow = nullptr; }

void guiPagePostCancel(HWND page) { PostMessageA(GetParent(page), PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }

INT_PTR guiPageResult(HWND page, LONG_PTR result) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR guiPageBackground(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_CTLCOLORDLG && msg != WM_CTLCOLORSTATIC) return FALSE;
  HBRUSH brush = pageBrush(page);
  if (!brush) return FALSE;
  auto dc = reinterpret_cast<HDC>(wp);
  if (msg == WM_CTLCOLORSTATIC) {
    // The control paints its part of the page's picture behind its text.
    POINT origin{0, 0};
    MapWindowPoints(reinterpret_cast<HWND>(lp), page, &origin, 1);
    SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  return reinterpret_cast<INT_PTR>(brush);
}

void guiRepaint(HWND window) {
  if (window)
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void guiShowControl(HWND page, int id, bool show) {
  ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE);
}

bool guiIsTicked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void guiSetTicked(HWND page, int id, bool ticked) {
  CheckDlgButton(page, id, ticked ? BST_CHECKED : BST_UNCHECKED);
}

void guiSetTitleFont(HWND page, int id) {
  SendDlgItemMessageA(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(ctx.titleFont.get()), TRUE);
}
