// boxes.exe ACTION...: the robot's test subject. Performs its actions in
// order and exits with the answers it got, two decimal digits each in order
// (Yes then No: 607; a single answer of 1060: 1060), unless exit:N says.
//   msg:FLAGS:CAPTION:TEXT  MessageBoxW (FLAGS in C notation, "\n" in TEXT
//                           for a new line)
//   ansi:FLAGS              MessageBoxA with a Russian caption and text in
//                           code page 1251 bytes
//   yesnoall                the Russian Yes / No / Yes-to-all dialog
//   form                    a form with an edit and a check box; after OK a
//                           box "Form" tells what it got
//   choose                  a list of colours and a drop-down list of sizes;
//                           after OK a box "Choose" tells the chosen ones
//                           and the last item opened by a double click
//   wizard                  a two-page wizard (a licence to accept, a name);
//                           Finish shows a box "Wizard" with the name
//   info                    a box "Info" with screen size, Windows version,
//                           ANSI code page, desktop name and drive types
//   spawn ACTION...         runs boxes.exe with the remaining actions and
//                           takes its exit status as its answer
//   run PROGRAM ARGS...     the same with any program
//   event:NAME              creates the named event and holds it until exit
//   has-event:NAME          answers 1 when a named event NAME exists, else 0
//   hold:PATH               opens the file PATH sharing nothing and keeps it
//                           open until exit
//   sleep                   waits for ever, showing nothing
//   exit:N                  exits at once with status N
//   tag:ANY                 does nothing (marks the command line)
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "boxes.h"

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::wstring unescape(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'\\' && i + 1 < s.size() && s[i + 1] == L'n') {
      out += L'\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::wstring> split(const std::wstring& s, size_t parts) {
  std::vector<std::wstring> out;
  size_t from = 0;
  while (out.size() + 1 < parts) {
    size_t colon = s.find(L':', from);
    if (colon == std::wstring::npos) break;
    out.push_back(s.substr(from, colon - from));
    from = colon + 1;
  }
  out.push_back(s.substr(from));
  return out;
}

INT_PTR CALLBACK yesnoall_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    int id = LOWORD(wp);
    if (id == IDYES || id == IDNO || id == IDC_YESTOALL || id == IDCANCEL) {
      EndDialog(dlg, id);
      return TRUE;
    }
  }
  return FALSE;
}

INT_PTR CALLBACK form_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case IDC_NAME:
      // Apply is there to be pressed only once something was typed.
      if (HIWORD(wp) == EN_CHANGE)
        EnableWindow(GetDlgItem(dlg, IDC_APPLY), GetWindowTextLengthW(GetDlgItem(dlg, IDC_NAME)) > 0);
      return TRUE;
    case IDOK: {
      wchar_t name[256] = L"";
      GetDlgItemTextW(dlg, IDC_NAME, name, 256);
      std::wstring report = L"name=" + std::wstring(name) + L" remember=" +
                            (IsDlgButtonChecked(dlg, IDC_REMEMBER) == BST_CHECKED ? L"yes" : L"no");
      MessageBoxW(dlg, report.c_str(), L"Form", MB_OK | MB_ICONINFORMATION);
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

std::wstring item_text(HWND control, bool combo, LRESULT index) {
  wchar_t buf[64] = L"";
  if (index >= 0) SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, index, reinterpret_cast<LPARAM>(buf));
  return buf;
}

INT_PTR CALLBACK choose_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  static std::wstring opened;
  HWND colours = GetDlgItem(dlg, IDC_COLOURS);
  HWND sizes = GetDlgItem(dlg, IDC_SIZES);
  if (msg == WM_INITDIALOG) {
    opened.clear();
    for (const wchar_t* c : {L"Red", L"Green", L"Blue"})
      SendMessageW(colours, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
    for (const wchar_t* c : {L"Small", L"Large"})
      SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case IDC_COLOURS:
      if (HIWORD(wp) == LBN_DBLCLK) opened = item_text(colours, false, SendMessageW(colours, LB_GETCURSEL, 0, 0));
      return TRUE;
    case IDOK: {
      std::wstring report = L"colour=" + item_text(colours, false, SendMessageW(colours, LB_GETCURSEL, 0, 0)) +
                            L" size=" + item_text(sizes, true, SendMessageW(sizes, CB_GETCURSEL, 0, 0)) +
                            L" opened=" + opened;
      MessageBoxW(dlg, report.c_str(), L"Choose", MB_OK);
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

void licence_buttons(HWND page) {
  PropSheet_SetWizButtons(GetParent(page),
                          IsDlgButtonChecked(page, IDC_AGREE) == BST_CHECKED ? PSWIZB_NEXT : 0);
}

INT_PTR CALLBACK licence_proc(HWND page, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wp) == IDC_AGREE) {
    licence_buttons(page);
    return TRUE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == PSN_SETACTIVE) {
    licence_buttons(page);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK name_proc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_NOTIFY) return FALSE;
  switch (reinterpret_cast<NMHDR*>(lp)->code) {
    case PSN_SETACTIVE:
      PropSheet_SetWizButtons(GetParent(page), PSWIZB_BACK | PSWIZB_FINISH);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case PSN_WIZFINISH: {
      wchar_t name[256] = L"";
      GetDlgItemTextW(page, IDC_USER, name, 256);
      MessageBoxW(GetParent(page), (L"name=" + std::wstring(name)).c_str(), L"Wizard", MB_OK);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    }
  }
  return FALSE;
}

int wizard() {
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&icc);
  PROPSHEETPAGEW pages[2]{};
  const int ids[] = {IDD_PAGE_LICENCE, IDD_PAGE_NAME};
  DLGPROC procs[] = {licence_proc, name_proc};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = GetModuleHandleW(nullptr);
    pages[i].pszTemplate = MAKEINTRESOURCEW(ids[i]);
    pages[i].pfnDlgProc = procs[i];
  }
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE;
  sheet.hInstance = GetModuleHandleW(nullptr);
  sheet.pszCaption = L"Wizard";
  sheet.nPages = 2;
  sheet.ppsp = pages;
  return static_cast<int>(PropertySheetW(&sheet));
}

int info() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(&v);
  wchar_t desk[128] = L"";
  DWORD n = 0;
  GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desk, sizeof desk, &n);
  std::wstring drives;
  DWORD mask = GetLogicalDrives();
  for (int d = 0; d < 26; ++d) {
    if (!(mask & (1u << d))) continue;
    wchar_t root[] = {static_cast<wchar_t>(L'A' + d), L':', L'\\', 0};
    wchar_t one[16];
    swprintf(one, 16, L"%ls%lc:%u", drives.empty() ? L"" : L",", root[0], GetDriveTypeW(root));
    drives += one;
  }
  wchar_t text[512];
  swprintf(text, 512, L"screen=%dx%d version=%lu.%lu platform=%lu acp=%u desktop=%ls drives=%ls",
           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), v.dwMajorVersion,
           v.dwMinorVersion, v.dwPlatformId, GetACP(), desk, drives.c_str());
  return MessageBoxW(nullptr, text, L"Info", MB_OK);
}

// Runs a program with arguments and waits for it; its exit status.
int spawn(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& a : args) line += L" \"" + a + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  Handle process(pi.hProcess), thread(pi.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = __argc;
  wchar_t** argv = __wargv;
  std::wstring answers;
  std::vector<Handle> held;  // named events, until the program ends
  auto answered = [&](int r) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%02d", r);
    answers += buf;
  };
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.rfind(L"msg:", 0) == 0) {
      auto p = split(a.substr(4), 3);
      if (p.size() < 3) return 2;
      UINT flags = static_cast<UINT>(wcstoul(p[0].c_str(), nullptr, 0));
      answered(MessageBoxW(nullptr, unescape(p[2]).c_str(), p[1].c_str(), flags));
    } else if (a.rfind(L"ansi:", 0) == 0) {
      UINT flags = static_cast<UINT>(wcstoul(a.c_str() + 5, nullptr, 0));
      // "Установка программы" / "Продолжить установку?" in code page 1251.
      const char caption[] = "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0\x20\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB";
      const char text[] =
          "\xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC\x20\xF3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xF3\x3F";
      answered(MessageBoxA(nullptr, text, caption, flags));
    } else if (a == L"yesnoall") {
      answered(static_cast<int>(DialogBoxParamW(GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(IDD_YESNOALL), nullptr,
                                                yesnoall_proc, 0)));
    } else if (a == L"form") {
      answered(static_cast<int>(DialogBoxParamW(GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(IDD_FORM), nullptr, form_proc, 0)));
    } else if (a == L"choose") {
      answered(static_cast<int>(DialogBoxParamW(GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(IDD_CHOOSE), nullptr, choose_proc, 0)));
    } else if (a == L"wizard") {
      answered(wizard());
    } else if (a == L"info") {
      answered(info());
    } else if (a == L"spawn") {
      wchar_t self[MAX_PATH];
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      answered(spawn(self, std::vector<std::wstring>(argv + i + 1, argv + argc)));
      break;
    } else if (a == L"run" && i + 1 < argc) {
      answered(spawn(argv[i + 1], std::vector<std::wstring>(argv + i + 2, argv + argc)));
      break;
    } else if (a.rfind(L"event:", 0) == 0) {
      held.emplace_back(CreateEventW(nullptr, TRUE, FALSE, a.c_str() + 6));
      if (!held.back()) return 3;
    } else if (a.rfind(L"hold:", 0) == 0) {
      HANDLE file = CreateFileW(a.c_str() + 5, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 3;
      held.emplace_back(file);
    } else if (a.rfind(L"has-event:", 0) == 0) {
      Handle e(OpenEventW(SYNCHRONIZE, FALSE, a.c_str() + 10));
      answered(e ? 1 : 0);
    } else if (a == L"sleep") {
      Sleep(INFINITE);
    } else if (a.rfind(L"exit:", 0) == 0) {
      return static_cast<int>(wcstoul(a.c_str() + 5, nullptr, 0));
    } else if (a.rfind(L"tag:", 0) == 0) {
      continue;
    } else {
      return 2;
    }
  }
  return answers.empty() ? 0 : static_cast<int>(wcstoll(answers.c_str(), nullptr, 10));
}
