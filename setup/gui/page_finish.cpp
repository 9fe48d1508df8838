// Finish page (dialog 112): the end of the installation and the actions the
// user may start once the wizard has closed.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "base/context.h"
#include "base/lang.h"
#include "engine/phases.h"
#include "gui/pages.h"
#include "base/guard.h"

namespace {

// Sets the bold title and the label text once, when the dialog is created; the action boxes get
// their texts later, on each activation.
void finishInit(HWND page) {
  guiSetTitleFont(page, kIdTitle);
  SetDlgItemTextA(page, kIdTitle, tr("Installation finished succesfully!", "Установка завершена!"));
  SetDlgItemTextA(page, kIdFinishLabel,
                  tr("Select actions to execute after quitting setup program.",
                     "Выберите действия по окончании установки:"));
}

void finishActivate(HWND page) {
  guiPageActivate(page, PSWIZB_FINISH);
  // From here on the installation cannot be cancelled, only closed.
  PostMessageA(GetParent(page), PSM_CANCELTOCLOSE, 0, 0);
  // The loop below reads ctx.finishActions, so the actions are read in first.
  setupReadFinishActions();
  bool any = false;
  for (int n = 0; n < kFinishBoxes; ++n) {
    const FinishAction& action = ctx.finishActions[n];
    // A slot without a caption is left as the dialog made it: no text, tick or visibility is set
    // for it.
    if (action.caption.empty()) continue;
    SetDlgItemTextA(page, kIdFinishBox0 + n, action.caption.c_str());
    guiSetTicked(page, kIdFinishBox0 + n, false);
    // A captioned action that is not offered still gets its text and is unticked, but this code
    // never shows its box.
    if (setupFinishActionOffered(action)) {
      guiShowControl(page, kIdFinishBox0 + n, true);
      any = true;
    }
  }
  // The label appears only if at least one box was shown. For example, if actions 0 and 3 are
  // offered, boxes 1051 and 1054 and the label are shown.
  if (any) guiShowControl(page, kIdFinishLabel, true);
}

void finishFinish(HWND page) {
  ctx.ownerWindow = nullptr;
  for (int n = 0; n < kFinishBoxes; ++n) {
    FinishAction& action = ctx.finishActions[n];
    // `&&` binds tighter than `?:`, so a slot scores 1 only when its box is ticked and it has a
    // caption. A captionless slot always stores 0.
    action.ticked = guiIsTicked(page, kIdFinishBox0 + n) && !action.caption.empty() ? 1 : 0;
  }
}

}  // namespace

static INT_PTR finishPageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      finishInit(page);
      return TRUE;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          finishActivate(page);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZFINISH:
          finishFinish(page);
          return guiPageResult(page, 0);
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiFinishPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  // Runs the dispatcher inside setupBoundary, with FALSE as the fallback result.
  return setupBoundary<INT_PTR>(FALSE, [&] { return finishPageMessages(page, msg, wp, lp); });
}
