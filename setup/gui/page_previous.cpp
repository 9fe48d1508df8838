// Previous-installation page (dialog 108): the upgrade notice, or the
// uninstall of the installation found.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "base/context.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/progress.h"
#include "engine/phases.h"
#include "gui/pages.h"
#include "base/guard.h"

namespace {

// Sets the title with the version, and the bold font on the header and main text, once when the
// dialog is created.
void prevInit(HWND page) {
  guiPageSetTitle(page, true);
  guiSetTitleFont(page, kIdPrevHeader);
  guiSetTitleFont(page, kIdPrevMain);
}

void prevActivate(HWND page) {
  guiPageActivate(page, PSWIZB_NEXT);
  SetDlgItemTextA(page, kIdPrevStatus, "");
  FixedText<800> text;
  // Both branches use the same format with two %s. Networked, the first is empty in English or
  // "машине " in Russian, and the second is the target computer. Locally, it is "this machine" and
  // an empty string. For example, prevVersion 0x00020005 locally in English gives "...present on
  // this machine (version 2.5)!".
  if (ctx.networkMode)
    text.format(tr("The software being installed is alreary present on %s%s (version %u.%u)!",
                   "На %s%s уже установлен данный пакет (версия %u.%u)!"),
                tr("", "машине "), ctx.targetComputer.c_str(), ctx.prevVersion >> 16,
                ctx.prevVersion & 0xFFFF);
  else
    text.format(tr("The software being installed is alreary present on %s%s (version %u.%u)!",
                   "На %s%s уже установлен данный пакет (версия %u.%u)!"),
                tr("this machine", "этой машине"), "", ctx.prevVersion >> 16,
                ctx.prevVersion & 0xFFFF);
  SetDlgItemTextA(page, kIdPrevMain, text.c_str());
  SetDlgItemTextA(page, kIdPrevHeader, tr("ATTENTION!", "ВНИМАНИЕ!"));
  // The box is ticked again on every activation, but it is shown only in uninstall mode.
  guiSetTicked(page, kIdFullRemoval, true);
  if (ctx.uninstallMode) {
    SetDlgItemTextA(page, kIdFullRemoval,
                    tr("Full removal (with user data)", "Удалить вместе с пользовательскими данными"));
    guiShowControl(page, kIdFullRemoval, true);
    SetDlgItemTextA(page, kIdPrompt,
                    tr("If you really wand to remove it press [>], otherwise hit [Cancel] to quit.",
                       "Если действительно хотите удалить ПО нажмите [>], для отказа [Cancel/Отмена]."));
  } else {
    guiShowControl(page, kIdFullRemoval, false);
    SetDlgItemTextA(page, kIdPrompt,
                    tr("If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit.",
                       "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от "
                       "инсталляции  [Cancel/Отмена]."));
  }
}

// For an uninstall, the box is read into fullRemoval before uninstRun starts. The prompt is
// repainted at once, because no messages are processed while the uninstall runs.
LONG_PTR prevNext(HWND page) {
  // An upgrade goes on to the path page; the install sequence does the rest.
  if (!ctx.uninstallMode) return kDlgPath;
  ctx.fullRemoval = guiIsTicked(page, kIdFullRemoval);
  SetDlgItemTextA(page, kIdPrompt,
                  tr("Deinstallation in progress..", "Происходит деинсталляция пакета.."));
  guiRepaint(page);
  {
    // Progress goes to the status text only, with no bar. The scope covers the uninstall and the
    // success box, and closes before the Cancel is posted.
    ProgressScope progress(nullptr, GetDlgItem(page, kIdPrevStatus));
    // The success box appears only when uninstRun returns true. A failure shows nothing here, and
    // the page still closes.
    if (uninstRun())
      guiMessageBox(tr("Software successfully uninstalled.", "Продукт успешно удален."),
                    ctx.productLongName.c_str(), MB_ICONINFORMATION);
  }
  // The wizard ends after an uninstall in every case.
  guiPagePostCancel(page);
  // The page stays put, and the posted Cancel then ends the wizard.
  return kStayHere;
}

}  // namespace

static INT_PTR prevInstallPageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      prevInit(page);
      return TRUE;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          prevActivate(page);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZNEXT:
          // prevNext returns either the path dialog's id or kStayHere.
          return guiPageResult(page, prevNext(page));
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiPrevInstallPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<INT_PTR>(FALSE, [&] { return prevInstallPageMessages(page, msg, wp, lp); });
}
