/*
 * Runs the wizard's install or removal with no pages. setupRunUnattended detects any previous
 * installation, then calls install() or uninstall() as the options say. install() picks the
 * directory, sections and services the way the pages would, checks "-finish" against the actions
 * the package offers, and then runs the same phase entries the wizard uses. setupAnswerByRule
 * answers the boxes those phases raise. The file-wide `refusal` lets a failed install or removal
 * report a "busy" setup error, rather than the general one, when it was a rule's No that ended it.
 */
#include "control/unattended.h"

#include <windows.h>

#include <cstring>
#include <string_view>

#include "base/context.h"
#include "base/errors.h"
#include "base/fs.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "control/options.h"
#include "engine/finish_actions.h"
#include "engine/phases.h"

namespace {

// The question whose No, given by a rule, ended the road: something stayed
// busy. BoxQuestion::none while no such answer was given.
BoxQuestion refusal = BoxQuestion::none;

// Records which question was refused, so that install() and uninstall() can tell a "busy" failure
// from any other.
int refuse(BoxQuestion question) {
  refusal = question;
  return IDNO;
}

// Yes to the same "try again?" a few times, each after a pause, then No.
int retryAFewTimes(BoxQuestion question, const char* text) {
  // The state is static and keyed by the question text, and the count starts again whenever the
  // text changes. Each file in use therefore gets its own tries. With kRuleRetries 5, the same
  // text asked six times gets Yes five times, each after a 2000 ms pause, and then No. Later asks
  // with that text get No at once, because the count stays at 5.
  static FixedText<1024> last;
  static int tries = 0;
  if (last.view() != std::string_view(text)) {
    last = text;
    tries = 0;
  }
  if (tries == kRuleRetries) return refuse(question);
  ++tries;
  setupPause(kRuleRetryPauseMs);
  return IDYES;
}

// The sections the wizard would install with its initial ticks, or those
// named by "-sections" beside the ones the user is never asked about. 0, or
// kErrOptions after its message.
int chooseSections(const ComponentsPlan& plan) {
  const RunOptions& options = setupRunOptions();
  for (SectionRecord& section : plan.sections)
    if (section.askUser) section.selected = options.sectionsGiven ? 0 : section.initiallyChecked;
  if (!options.sectionsGiven) return 0;
  std::string_view list = options.sections.view();
  while (!list.empty()) {
    // The list is split at commas. For "a,b", the first pass takes "a" and leaves "b". The second
    // pass finds no comma, takes "b" and empties the list, which ends the loop.
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const FixedText<128> wanted(name);
    SectionRecord* found = nullptr;
    for (SectionRecord& section : plan.sections)
      if (lstrcmpiA(section.name.c_str(), wanted.c_str()) == 0) found = &section;
    if (!found) {
      guiErrorBoxF(tr("Option -sections: the package has no section \"%s\".",
                      "Параметр -sections: в пакете нет компонента \"%s\"."),
                   wanted.c_str());
      return kErrOptions;
    }
    if (!found->askUser) {
      guiErrorBoxF(tr("Option -sections: section \"%s\" is always installed and cannot be chosen.",
                      "Параметр -sections: компонент \"%s\" устанавливается всегда, его нельзя выбрать."),
                   wanted.c_str());
      return kErrOptions;
    }
    found->selected = 1;
  }
  return 0;
}

// The finish actions named by "-finish", ticked once the installation is
// done; they must be offered as the finish page would offer them. 0, or
// kErrOptions after its message.
int chooseFinishActions(bool (&chosen)[8]) {
  const RunOptions& options = setupRunOptions();
  // All eight are cleared first, so a run without -finish ticks no action.
  for (bool& c : chosen) c = false;
  if (!options.finishGiven) return 0;
  // The script's list is read into ctx.finishActions first, so each chosen number can be checked
  // against what the package offers here.
  setupReadFinishActions();
  setupFinishNumbers(options.finish.c_str(), chosen);
  for (int n = 0; n < 8; ++n) {
    if (!chosen[n]) continue;
    if (!setupFinishActionOffered(ctx.finishActions[n])) {
      guiErrorBoxF(tr("Option -finish: the package offers no finish action %d here.",
                      "Параметр -finish: пакет не предлагает здесь завершающего действия %d."),
                   n + 1);
      return kErrOptions;
    }
  }
  return 0;
}

int install() {
  if (setupPreparePackage() == kPrepareFailed) return kErrUnpack;
  const RunOptions& options = setupRunOptions();
  // The directory as the path page shows it first.
  FixedText<520> chosen(options.dirGiven                 ? options.dir.view()
                              : !ctx.prevInstallDir.empty() ? ctx.prevInstallDir.view()
                                                            : ctx.defaultInstallDir.view());
  fsAddBackslash(chosen);
  const ComponentsPlan plan = setupPlanComponents();
  if (const int wrong = chooseSections(plan)) return wrong;
  ctx.installServices = plan.servicesTicked && !options.noServices;
  bool finish[8];
  if (const int wrong = chooseFinishActions(finish)) return wrong;
  logEventF("plan", "install into %s; services %s", chosen.c_str(), ctx.installServices ? "yes" : "no");
  for (const SectionRecord& section : plan.sections)
    logEventF("plan", "section %s: %s", section.name.c_str(), section.selected ? "yes" : "no");
  // Anything but kPathUsable fails the run before any file is touched.
  if (instSetInstallPath(chosen.c_str()) != kPathUsable) return kErrTargetPath;
  if (!instRunInstallation()) return refusal != BoxQuestion::none ? kErrInstallBusy : kErrInstall;
  // Finish actions are ticked only after the installation has succeeded.
  for (int n = 0; n < 8; ++n) ctx.finishActions[n].ticked = finish[n] ? 1 : 0;
  return 0;
}

int uninstall() {
  if (!ctx.prevInstallFound) {
    guiErrorBox(tr("Nothing to remove: the package is not installed.",
                   "Удалять нечего: пакет не установлен."));
    return kErrNothingInstalled;
  }
  ctx.uninstallMode = true;
  // Any uninstall option other than full removes the program without the user's data.
  ctx.fullRemoval = setupRunOptions().uninstall == UninstallOption::full;
  logEventF("plan", "remove %s%s", ctx.prevInstallDir.c_str(), ctx.fullRemoval ? " with the user's data" : "");
  if (!uninstRun()) return refusal != BoxQuestion::none ? kErrUninstallBusy : kErrUninstall;
  return 0;
}

}  // namespace

int setupAnswerByRule(BoxQuestion question, const char* text, const char* caption, UINT type) {
  (void)caption;
  // Any box that is not Yes/No is taken as read; the caption plays no part.
  if ((type & MB_TYPEMASK) != MB_YESNO) return IDOK;
  switch (question) {
    case BoxQuestion::createDirectory:
    case BoxQuestion::upgrade:
    case BoxQuestion::stopServices:
    case BoxQuestion::fullRemoval:
      return IDYES;
    case BoxQuestion::newerFile:
      // A newer existing file is written over only when -overwrite was given.
      return setupRunOptions().overwrite ? IDYES : IDNO;
    case BoxQuestion::fileInUse:
      return retryAFewTimes(question, text);
    case BoxQuestion::retryStopServices:
    case BoxQuestion::packageBusy:
    case BoxQuestion::uninstallBusy:
      return refuse(question);
    case BoxQuestion::none:
      break;
  }
  return IDNO;
}

int setupRunUnattended() {
  // As the welcome page does when it opens.
  setupDetectPrevInstall();
  const bool installing = setupRunOptions().uninstall == UninstallOption::none;
  const int status = installing ? install() : uninstall();
  if (status == 0)
    logEvent("result", installing ? "installation completed" : "removal completed");
  else
    logEventF("result", "%s failed, setup error %d", installing ? "installation" : "removal", status);
  return status;
}
