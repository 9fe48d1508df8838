// The install sequence: the ordered steps that turn the unpacked package into
// an installed product. Runs once, from the ready page's Next.
#pragma once

#include <span>

// 1 when every step that matters succeeded; 0 after a step failed (it has
// shown its own message) or the user declined a question.
int instRunInstallation();

// The sequence as a table, so that a reader sees its order and a test can run
// it with a step replaced.
struct InstallStep {
  enum When { kAlways, kLocalOnly, kWithServices };
  int (*run)();        // 1 to go on
  When when;           // local only: not onto another computer
  bool clearsStatus;   // the status line is cleared before the step
  bool endsOnFailure;  // a failure ends the installation
};
std::span<const InstallStep> instInstallSteps();
// 1 when no step that ends the sequence failed.
int instRunSteps(std::span<const InstallStep> steps);
