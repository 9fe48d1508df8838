// The wizard's pages: their procedures, their controls and what every page
// shares (title, owner window, buttons, abort, background).
#pragma once

#include <windows.h>
#include <commctrl.h>

// The pages in the order of the sheet; Back and Next move through this order
// unless a page names another target.
INT_PTR CALLBACK guiWelcomePageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK guiPrevInstallPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK guiPathPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK guiComponentsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK guiReadyPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK guiFinishPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);

// The welcome page's texts for the current `uninstallMode`.
void guiSetWelcomeTexts(HWND page);

// Page dialogs.
constexpr int kDlgWelcome = 106;
constexpr int kDlgPath = 107;
constexpr int kDlgPrevInstall = 108;
constexpr int kDlgComponents = 110;
constexpr int kDlgReady = 111;
constexpr int kDlgFinish = 112;

// Controls of the pages.
constexpr int kIdTitle = 1001;          // 106, 112: bold title
constexpr int kIdPrompt = 1002;         // 106, 107, 108
constexpr int kIdDetails = 1003;        // 107: package details
constexpr int kIdBrowse = 1005;         // 107
constexpr int kIdPrevMain = 1006;       // 108: bold main text
constexpr int kIdWhat = 1007;           // 106: what the program will do
constexpr int kIdPrevHeader = 1008;     // 108: bold header
constexpr int kIdPath = 1013;           // 107: the path edit
constexpr int kIdBusyIcon = 1014;       // 106, 111: icon 125, shown while working
constexpr int kIdFullRemoval = 1015;    // 108: "Full removal" box
constexpr int kIdReadyPrompt = 1041;    // 111: prompt, later the status text
constexpr int kIdReadyHeadline = 1042;  // 111
constexpr int kIdReadyIcon = 1043;      // 111: icon 127
constexpr int kIdProgress = 1044;       // 106, 111
constexpr int kIdFinishBox0 = 1051;     // 112: 1051 + n for finish action n
constexpr int kIdFinishLabel = 1059;    // 112
constexpr int kIdPathHeading = 1069;    // 107
constexpr int kIdComponentsHeading = 1072;  // 110
constexpr int kIdInstallServices = 1077;    // 110
constexpr int kIdUninstallBox = 1078;       // 106
constexpr int kIdPrevStatus = 1079;         // 108: status text of the uninstall

// The component boxes in the order sections receive them: left column top
// to bottom, then right column top to bottom.
constexpr int kComponentBoxes[16] = {1015, 1016, 1017, 1018, 1019, 1020, 1031, 1032,
                                     1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040};
constexpr int kFinishBoxes = 8;

// What a wizard-next notification answers: go on to the next page of the
// sheet, stay on this page, or jump to the page of a dialog.
constexpr LONG_PTR kNextPage = 0;
constexpr LONG_PTR kStayHere = -1;

// First initialisation of a page: the sheet's title, with or without version.
void guiPageSetTitle(HWND page, bool withVersion);
// Set active: the page owns the message boxes; the buttons (posted).
void guiPageActivate(HWND page, DWORD buttons);
// Kill active: no page owns the message boxes.
void guiPageDeactivate();
// Abort: a press of Cancel, processed after the current notification.
void guiPagePostCancel(HWND page);
// The result of a notification, as the sheet reads it.
INT_PTR guiPageResult(HWND page, LONG_PTR result);
// Paints the watermark behind the page and its texts; FALSE when the message
// is not about the background (or the sheet has no watermark).
INT_PTR guiPageBackground(HWND page, UINT msg, WPARAM wp, LPARAM lp);

// Small control helpers shared by the pages.
void guiRepaint(HWND window);  // at once, with its background
void guiShowControl(HWND page, int id, bool show);
bool guiIsTicked(HWND page, int id);
void guiSetTicked(HWND page, int id, bool ticked);
void guiSetTitleFont(HWND page, int id);
