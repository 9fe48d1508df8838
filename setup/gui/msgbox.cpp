#include "gui/msgbox.h"

#include <cstdint>

#include "base/context.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/guard.h"
#include "base/sysdll.h"

namespace {

// The record handed to dialog 130; the layout is the dialog's contract.
struct YesNoAllRequest {
  std::int32_t answered;
  std::int32_t answer;
  char caption[128];
  char text[1024];
};

void copyCut(char* dst, std::size_t size, const char* src) {
  if (!src) src = "";
  std::size_t i = 0;
  for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

INT_PTR yesNoAllMessages(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* req = reinterpret_cast<YesNoAllRequest*>(lp);
      SetWindowLongPtrA(dlg, GWLP_USERDATA, lp);
      SetWindowTextA(dlg, req->caption);
      SetDlgItemTextA(dlg, kIdYesNoAllText, req->text);
      SendDlgItemMessageA(dlg, kIdYesNoAllIcon, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_QUESTION)), 0);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* req = reinterpret_cast<YesNoAllRequest*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
      int answer;
      switch (LOWORD(wp)) {
        case IDYES: answer = 1; break;
        case IDNO: answer = 0; break;
        case kIdYesToAll: answer = -1; break;
        default: return TRUE;  // Escape and the close box do not end the question
      }
      if (req) {
        req->answer = answer;
        req->answered = 1;
      }
      EndDialog(dlg, 1);
      return TRUE;
    }
    case WM_CLOSE:
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK yesNoAllProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<INT_PTR>(FALSE, [&] { return yesNoAllMessages(dlg, msg, wp, lp); });
}

}  // namespace

int guiYesNoAllDialog(const char* caption, const char* text) {
  YesNoAllRequest req{};
  copyCut(req.caption, sizeof req.caption, caption);
  copyCut(req.text, sizeof req.text, text);
  // The wide call: the template's Russian button texts must survive in a
  // process whose ANSI code page cannot hold them. Caption and text are ANSI.
  DialogBoxParamW(ctx.instance, MAKEINTRESOURCEW(kDlgYesNoAll), ctx.ownerWindow, yesNoAllProc,
                  reinterpret_cast<LPARAM>(&req));
  return req.answered == 1 ? req.answer : kYesNoAllNotShown;
}

void guiInstallDialogs() { guiSetYesNoAllDialog(guiYesNoAllDialog); }

namespace {

// CTL3D32 entry points, looked up once per load of the library.
struct Ctl3d {
  HMODULE module = nullptr;
  FARPROC unAutoSubclass = nullptr;
  FARPROC autoSubclass = nullptr;
  FARPROC subclassDlgEx = nullptr;
};
Ctl3d ctl3d;

}  // namespace

void guiSet3dLook(HWND dialog) {
  if (LOBYTE(LOWORD(GetVersion())) >= 4) {
    SetWindowLongA(dialog, GWL_STYLE, GetWindowLongA(dialog, GWL_STYLE) | DS_3DLOOK);
    return;
  }
  // Windows before 4.0: the library stays loaded for the rest of the run,
  // taken from the system directory as every library we load is.
  HMODULE lib = sysLibrary(SysLibrary::ctl3d);
  if (!lib) return;
  if (ctl3d.module != lib) ctl3d = Ctl3d{};
  ctl3d.module = lib;
  using RegisterFn = BOOL(WINAPI*)(HINSTANCE);
  using IsAutoFn = BOOL(WINAPI*)();
  using SubclassDlgExFn = BOOL(WINAPI*)(HWND, DWORD);
  if (auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(lib, "Ctl3dRegister")))
    reg(ctx.instance);
  if (auto isAuto = reinterpret_cast<IsAutoFn>(GetProcAddress(lib, "Ctl3dIsAutoSubclass"));
      isAuto && isAuto())
    return;
  if (!ctl3d.unAutoSubclass) ctl3d.unAutoSubclass = GetProcAddress(lib, "Ctl3dUnAutoSubclass");
  if (!ctl3d.autoSubclass) ctl3d.autoSubclass = GetProcAddress(lib, "Ctl3dAutoSubclass");
  if (!ctl3d.subclassDlgEx) ctl3d.subclassDlgEx = GetProcAddress(lib, "Ctl3dSubclassDlgEx");
  if (ctl3d.subclassDlgEx)
    reinterpret_cast<SubclassDlgExFn>(ctl3d.subclassDlgEx)(dialog, 0xFFFF);
}
