// Ready page (dialog 111): the last word before the installation, then the
// installation itself with the page's status text and progress bar.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "base/context.h"
#include "base/lang.h"
#include "base/box.h"
#include "gui/pages.h"
#include "base/progress.h"
#include "engine/phases.h"
#include "base/guard.h"

namespace {

void readyActivate(HWND page) {
  // Back and Next are both enabled until Next is pressed.
  guiPageActivate(page, PSWIZB_BACK | PSWIZB_NEXT);
  FixedText<400> text;
  text.format(tr("Everything is ready for installation of %s", "Все готово к установке %s"),
              ctx.productLongName.c_str());
  SetDlgItemTextA(page, kIdReadyHeadline, text.c_str());
  SetDlgItemTextA(page, kIdReadyPrompt,
                  tr("Press [>] to proceed or [Cancel] to quit.",
                     "Для продолжения инсталляции  нажмите [>], для отказа  [Cancel/Отмена]."));
}

LONG_PTR readyNext(HWND page) {
  // Only Next stays enabled, so Back is disabled. The request is posted, so the sheet applies it
  // once this notification returns.
  PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
  SetDlgItemTextA(page, kIdReadyHeadline, tr("Installation in progress!", "Внимание, идет установка!"));
  SetDlgItemTextA(page, kIdReadyPrompt, "");
  guiShowControl(page, kIdReadyIcon, false);
  guiShowControl(page, kIdBusyIcon, true);
  guiRepaint(page);

  // The lambda limits the progress scope to the installation itself. The prompt control serves as
  // the status text, and the scope ends before any message box.
  const int installed = [&] {
    ProgressScope progress(GetDlgItem(page, kIdProgress), GetDlgItem(page, kIdReadyPrompt));
    return instRunInstallation();
  }();

  // On failure the headline is cleared, an error box is shown and a Cancel is posted. The finish
  // target returned below is followed by that posted Cancel.
  if (!installed) {
    SetDlgItemTextA(page, kIdReadyHeadline, "");
    guiMessageBox(tr("Installation will be aborted", "Установка ПО будет прервана!"), "",
                  MB_ICONERROR);
    guiPagePostCancel(page);
  }
  return kDlgFinish;
}

}  // namespace

static INT_PTR readyPageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      guiPageSetTitle(page, true);
      return TRUE;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          readyActivate(page);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZNEXT:
          return guiPageResult(page, readyNext(page));
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiReadyPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<INT_PTR>(FALSE, [&] { return readyPageMessages(page, msg, wp, lp); });
}
