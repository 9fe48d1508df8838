// The install sequence: the ordered steps that turn the unpacked package into
// an installed product. Runs once, from the ready page's Next.
#pragma once

// 1 when every step that matters succeeded; 0 after a step failed (it has
// shown its own message) or the user declined a question.
int instRunInstallation();
