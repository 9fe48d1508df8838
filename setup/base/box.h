// Message boxes and the Yes/No/All question of the installer: the port every
// layer shows its messages through. The wizard layer plugs in its dialog for
// the Yes/No/All question; unit tests and unattended runs replace both.
#pragma once

#include <windows.h>

// The questions of the installer, each named where it is asked, so that an
// unattended run can answer it by rule.
enum class BoxQuestion {
  none,               // a message, or a question that no rule knows
  createDirectory,    // the installation directory does not exist: create it?
  upgrade,            // upgrade an older installation?
  stopServices,       // the package's services have to be stopped or replaced
  retryStopServices,  // the services did not stop: try again?
  packageBusy,        // processes of the previous installation still run
  newerFile,          // an existing file is newer than the package's one
  fileInUse,          // a file to be replaced is in use: try again?
  fullRemoval,        // remove the user's data and configuration too?
  uninstallBusy,      // processes of the installation still run at removal
};
// The question's name in the log: "create-directory", "upgrade", ...
const char* guiQuestionName(BoxQuestion question);

// Answers every box instead of showing it, when nobody is at the screen:
// IDOK for a message, IDYES or IDNO for a question. The box and its answer
// still go to the log.
using GuiBoxAnswerer = int (*)(BoxQuestion question, const char* text, const char* caption, UINT type);
void guiSetBoxAnswerer(GuiBoxAnswerer fn);  // nullptr: boxes are shown again

// Shows a box owned by `owner` (none: the desktop). Every box of the installer
// goes through here, and every one is logged with its answer.
using GuiBoxFunction = int (*)(HWND owner, const char* text, const char* caption, UINT type);
void guiSetBoxFunction(GuiBoxFunction fn);  // nullptr restores MessageBoxA
int guiShowBox(HWND owner, const char* text, const char* caption, UINT type);

// The error box: caption "Installation error (<product>)." and the error icon.
int guiErrorBox(const char* text);
// The same with the text formatted first (cut to 2047 bytes).
int guiErrorBoxF(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
int guiMessageBox(const char* text, const char* caption, UINT type);
// The same with the text formatted first (cut to 2047 bytes).
int guiMessageBoxF(const char* caption, UINT type, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));
const char* guiAttentionCaption();
// A question: the box of guiMessageBox, named for the rules.
int guiAsk(BoxQuestion question, const char* text, const char* caption, UINT type);
int guiAskF(BoxQuestion question, const char* caption, UINT type, const char* format, ...)
    __attribute__((format(gnu_printf, 4, 5)));

// 1 Yes, 0 No, -1 Yes for all.
int guiYesNoAll(const char* caption, const char* text, BoxQuestion question = BoxQuestion::none);
// Answers the question; returns 1/0/-1, or kYesNoAllNotShown when it could
// not ask. `guiSetYesNoAllFunction(nullptr)` restores the plugged-in dialog.
using GuiYesNoAllFunction = int (*)(const char* caption, const char* text);
constexpr int kYesNoAllNotShown = -2;
void guiSetYesNoAllFunction(GuiYesNoAllFunction fn);
void guiSetYesNoAllDialog(GuiYesNoAllFunction fn);
