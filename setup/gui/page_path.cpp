// Path page (dialog 107): the package details and the installation
// directory, with the directory chooser and the write test.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "base/context.h"
#include "base/lang.h"
#include "gui/dirchooser.h"
#include "base/box.h"
#include "gui/pages.h"
#include "base/fs.h"
#include "engine/phases.h"
#include "base/guard.h"

namespace {

// GetDlgItemTextA cuts the edit's text to the buffer's capacity, so a longer path arrives
// truncated.
FixedText<520> editText(HWND page) {
  FixedText<520> text;
  GetDlgItemTextA(page, kIdPath, text.data(), static_cast<int>(text.capacity));
  text.seal();
  return text;
}

void pathActivate(HWND page) {
  // The page shows the first directory that is set: the chosen one, then the previous
  // installation's, then the default. With no chosen or previous directory, the default is shown.
  const FixedText<520>& path = !ctx.installDir.empty()       ? ctx.installDir
                               : !ctx.prevInstallDir.empty() ? ctx.prevInstallDir
                                                             : ctx.defaultInstallDir;
  SetDlgItemTextA(page, kIdPathHeading, tr("Installation details:", "Данные об устанавливаемом ПО:"));
  SetDlgItemTextA(page, kIdPrompt,
                  tr("Installation files will be copied to the direcory below. Press [Browse] if you "
                     "want to change the destination path.",
                     "Файлы, необходимые для работы комплекса будут установлены в каталог, указанный "
                     "ниже. Если вы хотите устновить ПО в другой каталог, нажмите на кнопку [Browse]."));
  SetDlgItemTextA(page, kIdPath, path.c_str());
  // A start of -1 in EM_SETSEL removes any selection, so the path is not shown highlighted.
  SendDlgItemMessageA(page, kIdPath, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  guiPageActivate(page, PSWIZB_NEXT);

  FixedText<600> details;
  // The version is packed as major in the high 16 bits and minor in the low 16 bits. For example,
  // 0x00030002 prints as 3.2.
  details.format(tr("Version:     %u.%u\n", "Версия:     %u.%u\n"), ctx.packageVersion >> 16,
                 ctx.packageVersion & 0xFFFF);
  FixedText<200> line;
  line.format(tr("Build date:     %s\n", "Дата компоновки:     %s\n"), ctx.buildTime.c_str());
  details.append(line);
  // The support address line is added only when cprtIndex is 0.
  if (ctx.cprtIndex == 0) {
    line.format(tr("E-mail for tech .support: %s\n", "E-mail для поддержки:   %s\n"),
                ctx.supportEmail.c_str());
    details.append(line);
  }
  SetDlgItemTextA(page, kIdDetails, details.c_str());
  guiSetTitleFont(page, kIdDetails);
}

// The chooser starts from the text now in the edit, not from ctx. The edit changes only when the
// chooser returns true; otherwise the typed text stays.
void pathBrowse(HWND page) {
  FixedText<520> path = editText(page);
  FixedText<300> title;
  title.format(tr("%s installation", "Установка %s"), ctx.productLongName.c_str());
  if (guiChooseDirectory(ctx.instance, page, 0, path.data(), title.c_str(),
                         tr("Choose installation path.", "Выберите путь для установки ПО.")))
    SetDlgItemTextA(page, kIdPath, path.c_str());
}

// Usable jumps straight to the components dialog (110). Refused keeps the page. Any other result
// posts a Cancel, which the sheet handles after this notification returns, and also keeps the
// page.
LONG_PTR pathNext(HWND page) {
  switch (instSetInstallPath(editText(page).c_str())) {
    case kPathUsable:
      return kDlgComponents;
    case kPathRefused:
      return kStayHere;  // another directory may be typed or chosen
    default:
      guiPagePostCancel(page);
      return kStayHere;
  }
}

}  // namespace

static INT_PTR pathPageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      guiPageSetTitle(page, false);
      return TRUE;
    case WM_COMMAND:
      // Only a click of Browse is taken here; other commands fall through to the background
      // handler.
      if (LOWORD(wp) == kIdBrowse && HIWORD(wp) == BN_CLICKED) {
        pathBrowse(page);
        return TRUE;
      }
      break;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          pathActivate(page);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZNEXT:
          // The sheet reads the stored value as the Next target: a dialog id to jump to, or
          // kStayHere (-1) to keep the page.
          return guiPageResult(page, pathNext(page));
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiPathPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<INT_PTR>(FALSE, [&] { return pathPageMessages(page, msg, wp, lp); });
}
