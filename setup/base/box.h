// Message boxes and the Yes/No/All question of the installer: the port every
// layer shows its messages through. The wizard layer plugs in its dialog for
// the Yes/No/All question; unit tests and unattended runs replace both.
#pragma once

#include <windows.h>

// Shows a box owned by `owner` (none: the desktop). Every box of the installer
// goes through here.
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

// 1 Yes, 0 No, -1 Yes for all.
int guiYesNoAll(const char* caption, const char* text);
// Answers the question; returns 1/0/-1, or kYesNoAllNotShown when it could
// not ask. `guiSetYesNoAllFunction(nullptr)` restores the plugged-in dialog.
using GuiYesNoAllFunction = int (*)(const char* caption, const char* text);
constexpr int kYesNoAllNotShown = -2;
void guiSetYesNoAllFunction(GuiYesNoAllFunction fn);
void guiSetYesNoAllDialog(GuiYesNoAllFunction fn);
