// The unattended run (option "-s"): the wizard's road without the wizard,
// through the same phase entries, with every question answered by rule.
#pragma once

#include <windows.h>

#include "base/box.h"

// The rules, for the box port: a message is taken as read (IDOK); a
// question gets IDYES or IDNO.
int setupAnswerByRule(BoxQuestion question, const char* text, const char* caption, UINT type);

// After start-up: installs or removes as the options say; 0 on success, else
// one of the unattended run's setup error numbers.
int setupRunUnattended();

// How often and after how long a pause a rule answers Yes to "try again?"
// before it answers No.
constexpr int kRuleRetries = 5;
constexpr DWORD kRuleRetryPauseMs = 2000;
