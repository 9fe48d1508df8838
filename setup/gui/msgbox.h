// The dialogs behind the box port: dialog 130 (Yes/No/All) and the old look.
#pragma once

#include <windows.h>

// Dialog 130, the wizard layer's answer to the Yes/No/All question of the box
// port; kYesNoAllNotShown when the dialog cannot be made.
int guiYesNoAllDialog(const char* caption, const char* text);
// Plugs the installer's own dialogs into the box port.
void guiInstallDialogs();
void guiSet3dLook(HWND dialog);

// Dialog 130 and its controls.
constexpr int kDlgYesNoAll = 130;
constexpr int kIdYesNoAllText = 1061;
constexpr int kIdYesNoAllIcon = 1062;
constexpr int kIdYesToAll = 1060;
