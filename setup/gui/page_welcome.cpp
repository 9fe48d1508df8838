// Welcome page (dialog 106): what the program will do, the choice to
// uninstall a previous installation, and the unpacking of the package.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "base/context.h"
#include "base/lang.h"
#include "engine/phases.h"
#include "gui/pages.h"
#include "base/progress.h"
#include "gui/wizard.h"
#include "base/guard.h"

namespace {

// Creates the page: the title is set without a version, and the uninstall box is configured.
void welcomeInit(HWND page) {
  // The package is not unpacked yet: its version is unknown and the title
  // has no version.
  guiPageSetTitle(page, true);
  guiSetTitleFont(page, kIdTitle);
  // This must come before the branch below, which decides the box's visibility from
  // prevInstallFound.
  setupDetectPrevInstall();
  if (ctx.prevInstallFound) {
    SetDlgItemTextA(page, kIdUninstallBox, tr("Uninstall software", "Деинсталляция продукта"));
    guiShowControl(page, kIdUninstallBox, true);
  } else {
    guiShowControl(page, kIdUninstallBox, false);
  }
}

// Prepares the package with the page's progress bar.
PrepareResult prepare(HWND page) {
  SetDlgItemTextA(page, kIdPrompt,
                  tr("Unpacking files - please wait ...",
                     "Пожалуйста подождите - идет распаковка файлов ..."));
  guiShowControl(page, kIdBusyIcon, true);
  // The prompt and busy icon are repainted now, because no messages are processed while the
  // package is prepared.
  guiRepaint(page);
  // The scope feeds only the bar, with no status text. It lives until the function returns, so it
  // also covers guiHideProgress.
  ProgressScope progress(GetDlgItem(page, kIdProgress), nullptr);
  guiShowProgress();
  const PrepareResult prepared = setupPreparePackage();
  guiHideProgress();
  return prepared;
}

LONG_PTR welcomeNext(HWND page) {
  // The uninstall box is hidden on every Next, whatever follows, so the choice cannot change after
  // leaving the page.
  guiShowControl(page, kIdUninstallBox, false);
  if (ctx.uninstallMode) return kDlgPrevInstall;  // nothing is unpacked for an uninstall
  // Failed posts a Cancel and keeps the page. Fresh jumps to the path page (107), skipping the
  // previous-installation page. Previous falls through to that page (108).
  switch (prepare(page)) {
    case kPrepareFailed:
      guiPagePostCancel(page);
      return kStayHere;
    case kPrepareFresh:
      return kDlgPath;
    case kPreparePrevious:
      break;
  }
  return kDlgPrevInstall;
}

}  // namespace

// Rebuilds the title, the "what" text and the prompt from the current uninstallMode. It runs on
// each activation and on each click of the uninstall box, so the texts follow the box.
void guiSetWelcomeTexts(HWND page) {
  FixedText<600> text;
  text.format(tr("Welcome to the installation of %s.", "Добро пожаловать в программу установки %s."),
              ctx.productLongName.c_str());
  SetDlgItemTextA(page, kIdTitle, text.c_str());
  if (ctx.uninstallMode) {
    // The "what" text names productLongName, while the prompt below names productName.
    text.format(tr("This application will remove %s from %s. ", "Это приложение удалит %s с %s. "),
                ctx.productLongName.c_str(), tr("your computer", "вашего компьютера"));
    SetDlgItemTextA(page, kIdWhat, text.c_str());
    text.format(tr("If you are willing to remove %s press [>] or hit [Cancel] to quit.",
                   "Если вы желаете деинсталлировать %s, нажмите [>], для выхода [Cancel/Отмена]."),
                ctx.productName.c_str());
    SetDlgItemTextA(page, kIdPrompt, text.c_str());
  } else {
    text.format(tr("This application will install %s to %s. In the process of installation you you "
                   "have to answer a number of questions.",
                   "Это приложение установит %s на %s. В процессе установки вам нужно будет "
                   "ответить на несколько вопросов."),
                ctx.productLongName.c_str(), tr("your computer", "ваш компьютер"));
    SetDlgItemTextA(page, kIdWhat, text.c_str());
    text.format(tr("If you are willing to install %s press [>] or hit [Cancel] to quit.",
                   "Если вы желаете установить %s на ваш компьютер, нажмите [>], для выхода "
                   "[Cancel/Отмена]."),
                ctx.productName.c_str());
    SetDlgItemTextA(page, kIdPrompt, text.c_str());
  }
}

static INT_PTR welcomePageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      welcomeInit(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == kIdUninstallBox && HIWORD(wp) == BN_CLICKED) {
        // The tick is copied into ctx.uninstallMode at once; welcomeNext and the
        // previous-installation page read it from there.
        ctx.uninstallMode = guiIsTicked(page, kIdUninstallBox);
        guiSetWelcomeTexts(page);
        return TRUE;
      }
      break;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          // guiCenterWindow does nothing for a null window or one that has a parent. The sheet is
          // created with no parent, so it is centred.
          guiCenterWindow(GetParent(page));
          guiSetWelcomeTexts(page);
          guiPageActivate(page, PSWIZB_NEXT);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZNEXT:
          return guiPageResult(page, welcomeNext(page));
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiWelcomePageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  // Runs the dispatcher inside setupBoundary, with FALSE as the fallback result.
  return setupBoundary<INT_PTR>(FALSE, [&] { return welcomePageMessages(page, msg, wp, lp); });
}
