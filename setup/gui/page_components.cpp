// Components page (dialog 110): one box per section the user may choose, and
// "Install services".
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <iterator>

#include "base/context.h"
#include "base/lang.h"
#include "engine/phases.h"
#include "gui/pages.h"
#include "base/guard.h"

namespace {

// The sections of the plan the page shows, for its Next.
std::span<SectionRecord> shownSections;

void componentsInit(HWND page) {
  guiPageSetTitle(page, true);
  SetDlgItemTextA(page, kIdComponentsHeading,
                  tr("Select components to install:", "Выберите компоненты для установки:"));
}

void componentsActivate(HWND page) {
  for (int id : kComponentBoxes) guiShowControl(page, id, false);
  guiPageActivate(page, PSWIZB_BACK | PSWIZB_NEXT);

  // The table is read again on every visit: choices made on an earlier one
  // go back to their defaults.
  const ComponentsPlan plan = setupPlanComponents();
  shownSections = plan.sections;
  std::size_t next = 0;
  for (SectionRecord& section : plan.sections) {
    if (!section.askUser) continue;
    if (next == std::size(kComponentBoxes)) {
      // No box is left: the section keeps the default its box would show.
      section.selected = section.initiallyChecked;
      continue;
    }
    const int id = kComponentBoxes[next++];
    section.checkBoxId = id;
    SetDlgItemTextA(page, id, section.displayName.c_str());
    guiShowControl(page, id, true);
    guiSetTicked(page, id, section.initiallyChecked != 0);
  }

  SetDlgItemTextA(page, kIdInstallServices, tr("Install services", "Установить службы"));
  guiShowControl(page, kIdInstallServices, plan.servicesOffered);
  guiSetTicked(page, kIdInstallServices, plan.servicesTicked);
}

LONG_PTR componentsNext(HWND page) {
  ctx.installServices = guiIsTicked(page, kIdInstallServices);
  for (SectionRecord& section : shownSections) {
    if (section.askUser && section.checkBoxId) section.selected = guiIsTicked(page, section.checkBoxId);
  }
  return kDlgReady;
}

}  // namespace

static INT_PTR componentsPageMessages(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      componentsInit(page);
      return TRUE;
    case WM_NOTIFY:
      switch (reinterpret_cast<const NMHDR*>(lp)->code) {
        case PSN_SETACTIVE:
          componentsActivate(page);
          return guiPageResult(page, 0);
        case PSN_KILLACTIVE:
          guiPageDeactivate();
          return guiPageResult(page, FALSE);
        case PSN_WIZNEXT:
          return guiPageResult(page, componentsNext(page));
      }
      break;
  }
  return guiPageBackground(page, msg, wp, lp);
}

INT_PTR CALLBACK guiComponentsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<INT_PTR>(FALSE, [&] { return componentsPageMessages(page, msg, wp, lp); });
}
