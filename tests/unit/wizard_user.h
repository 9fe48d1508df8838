// Plays a user at the wizard from a second thread while the test's own thread
// runs it: waits for pages, reads what they show, ticks boxes, types and
// presses the sheet's buttons. What it cannot do is kept in `problems`, and a
// sheet still open when the script ends is cancelled, so that a failing test
// cannot hang.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

class WizardUser {
 public:
  using Script = std::function<void(WizardUser&)>;

  // The sheet's own buttons.
  static constexpr int kBack = 0x3023;
  static constexpr int kNext = 0x3024;
  static constexpr int kFinish = 0x3025;
  static constexpr int kCancel = IDCANCEL;

  explicit WizardUser(Script script)
      : owner_(GetCurrentThreadId()), thread_([this, script] { run(script); }) {}
  ~WizardUser() { thread_.join(); }
  WizardUser(const WizardUser&) = delete;
  WizardUser& operator=(const WizardUser&) = delete;

  std::vector<std::string> problems;

  // Waits until the sheet shows the page of `dialog`.
  bool waitFor(int dialog) {
    if (!until([&] { return currentDialog() == dialog; })) {
      problem("page " + std::to_string(dialog) + " did not come; the sheet shows " +
              std::to_string(currentDialog()));
      return false;
    }
    return true;
  }
  // Waits until the sheet's buttons are the ones given, each enabled or not.
  bool waitButtons(bool back, bool next, bool finish, bool cancel) {
    auto state = [&] {
      return std::vector<bool>{usable(kBack), usable(kNext), usable(kFinish), usable(kCancel)};
    };
    const std::vector<bool> want{back, next, finish, cancel};
    if (!until([&] { return state() == want; })) {
      const auto got = state();
      problem("buttons back/next/finish/cancel are " + flags(got) + ", not " + flags(want));
      return false;
    }
    return true;
  }
  bool waitClosed() {
    return until([&] { return !IsWindow(sheet_); });
  }

  HWND sheet() const { return sheet_; }
  HWND page() const {
    return reinterpret_cast<HWND>(SendMessageA(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  int currentDialog() const {
    if (!IsWindow(sheet_)) return 0;
    const LRESULT index = SendMessageA(sheet_, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page()), 0);
    return index < 0 ? 0 : static_cast<int>(SendMessageA(sheet_, PSM_INDEXTOID, index, 0));
  }
  std::string title() const { return windowText(sheet_); }
  std::string text(int id) const { return windowText(GetDlgItem(page(), id)); }
  bool visible(int id) const { return IsWindowVisible(GetDlgItem(page(), id)) != FALSE; }
  bool ticked(int id) const { return IsDlgButtonChecked(page(), id) == BST_CHECKED; }
  // Whether a user could press the sheet's button: shown and enabled.
  bool usable(int id) const {
    HWND b = GetDlgItem(sheet_, id);
    return IsWindowVisible(b) && IsWindowEnabled(b);
  }

  // Clicks a control of the page, as the mouse would.
  void click(int id) {
    HWND c = GetDlgItem(page(), id);
    if (!IsWindowVisible(c) || !IsWindowEnabled(c)) return problem("control " + std::to_string(id) + " cannot be clicked");
    SendMessageA(c, BM_CLICK, 0, 0);
  }
  void type(int id, const char* text) { SetDlgItemTextA(page(), id, text); }
  // Presses a button of the sheet; a hidden or disabled one is a problem.
  void press(int id) {
    if (!usable(id)) return problem("button " + std::to_string(id) + " cannot be pressed");
    PostMessageA(sheet_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(sheet_, id)));
  }
  // Shows a page directly, for tests of one page.
  void jump(int dialog) { PostMessageA(sheet_, PSM_SETCURSELID, 0, dialog); }

  void problem(const std::string& what) { problems.push_back(what); }

 private:
  static std::string windowText(HWND w) {
    char buf[2048] = {};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
  }
  static std::string flags(const std::vector<bool>& v) {
    std::string s;
    for (bool b : v) s += b ? '1' : '0';
    return s;
  }
  template <class F>
  static bool until(F done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      Sleep(20);
    }
    return done();
  }
  static BOOL CALLBACK findSheet(HWND w, LPARAM p) {
    if (GetDlgItem(w, kNext) && SendMessageA(w, PSM_GETCURRENTPAGEHWND, 0, 0)) {
      *reinterpret_cast<HWND*>(p) = w;
      return FALSE;
    }
    return TRUE;
  }
  void run(const Script& script) {
    if (!until([&] {
          EnumThreadWindows(owner_, findSheet, reinterpret_cast<LPARAM>(&sheet_));
          return sheet_ != nullptr;
        })) {
      problem("the wizard did not appear");
      return;
    }
    script(*this);
    if (!waitClosed()) {
      problem("the wizard was still open at the end");
      PostMessageA(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
  }

  DWORD owner_;
  HWND sheet_ = nullptr;
  std::thread thread_;
};
