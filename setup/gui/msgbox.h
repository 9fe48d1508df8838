// Message boxes and the Yes/No/All question of the installer.
#pragma once

#include <windows.h>

// Shows a box owned by `owner` (none: the desktop). Every box of the installer
// goes through here; unit tests replace it to answer boxes from a script.
using GuiBoxFunction = int (*)(HWND owner, const char* text, const char* caption, UINT type);
void guiSetBoxFunction(GuiBoxFunction fn);  // nullptr restores the real one
int guiShowBox(HWND owner, const char* text, const char* caption, UINT type);

int guiErrorBox(const char* text);
int guiMessageBox(const char* text, const char* caption, UINT type);
const char* guiAttentionCaption();
// 1 Yes, 0 No, -1 Yes for all.
int guiYesNoAll(const char* caption, const char* text);
// Unit tests answer the Yes/No/All question from a script as well.
using GuiYesNoAllFunction = int (*)(const char* caption, const char* text);
void guiSetYesNoAllFunction(GuiYesNoAllFunction fn);  // nullptr restores dialog 130
void guiSet3dLook(HWND dialog);

// Dialog 130 and its controls.
constexpr int kDlgYesNoAll = 130;
constexpr int kIdYesNoAllText = 1061;
constexpr int kIdYesNoAllIcon = 1062;
constexpr int kIdYesToAll = 1060;
