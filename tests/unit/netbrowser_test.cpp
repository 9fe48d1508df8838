/*
 * Tests for the computer-browsing dialog, played against a fake network port installed for each
 * test. enumComputerDialog runs modally on the test thread while BrowserUser, on a second thread,
 * finds the dialog and drives it with messages. The fixture's run fills the name buffer, starts
 * the user, and makes the call. It then reports whatever the user thread could not do. Tests read
 * the list through the NetNode pointers stored as item data, and the per-container open counts the
 * fake network keeps.
 */
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "context_reset.h"
#include "win_test_util.h"
#include "gui/netbrowser.h"
#include "netbrowse/fake_network.h"

namespace {

using namespace fake_network;

// --- a user at the dialog, on a second thread -------------------------------------

class BrowserUser {
 public:
  using Script = std::function<void(BrowserUser&)>;
  // owner_ is declared before thread_, so the creating thread's id is set before run starts
  // looking among its windows.
  explicit BrowserUser(Script script) : owner_(GetCurrentThreadId()), thread_([this, script] { run(script); }) {}
  ~BrowserUser() { thread_.join(); }

  std::vector<std::string> problems;
  HWND dialog = nullptr;

  // The dialog is the window that holds the list control, and these helpers reach its controls
  // through it.
  HWND list() const { return GetDlgItem(dialog, kIdEnumList); }
  std::string name() const {
    char text[64] = {};
    GetDlgItemTextA(dialog, kIdEnumName, text, sizeof text);
    return text;
  }
  void type(const char* text) { SetDlgItemTextA(dialog, kIdEnumName, text); }
  void press(int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // What the list shows: each item's name (indented by its depth), picture and
  // comment, "Working..." for the placeholder.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    const int count = static_cast<int>(SendMessageA(list(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const LRESULT data = SendMessageA(list(), LB_GETITEMDATA, i, 0);
      // Item data -1 marks the placeholder shown while a container is being read.
      if (data == -1) {
        out.push_back("Working...");
        continue;
      }
      const auto* node = reinterpret_cast<const NetNode*>(data);
      std::string line(static_cast<std::size_t>(node->depth) * 2, ' ');
      // Items without a remote name show their provider.
      line += node->resource->lpRemoteName ? node->resource->lpRemoteName : node->resource->lpProvider;
      line += " [" + std::to_string(node->state) + "]";
      if (node->resource->lpComment) line += std::string(" ") + node->resource->lpComment;
      out.push_back(line);
    }
    return out;
  }
  int selected() const { return static_cast<int>(SendMessageA(list(), LB_GETCURSEL, 0, 0)); }
  // A click on an item (the list box has the focus, as after a click).
  void select(int index) {
    // The list gets the focus first, as a real click would give; LB_SETCURSEL sends no
    // notification, so LBN_SELCHANGE is sent explicitly.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list()), TRUE);
    SendMessageA(list(), LB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdEnumList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list()));
    settle();
  }
  void doubleClick(int index) {
    select(index);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdEnumList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list()));
    settle();
  }
  void key(UINT vk) {
    SendMessageA(list(), WM_KEYDOWN, vk, 0);
    settle();
  }
  void character(char c) {
    SendMessageA(list(), WM_CHAR, static_cast<unsigned char>(c), 0);
    settle();
  }
  // Lets the dialog handle what it posted itself.
  void settle() {
    // Each WM_NULL returns only when the dialog thread is back at its message loop, and the pauses
    // give the messages it posted to itself time to be handled.
    for (int i = 0; i < 5; ++i) {
      SendMessageA(dialog, WM_NULL, 0, 0);
      Sleep(20);
    }
  }

 private:
  // Stops at the first window of the thread that has the list control, storing it through the
  // pointer.
  static BOOL CALLBACK findDialog(HWND w, LPARAM p) {
    if (GetDlgItem(w, kIdEnumList)) {
      *reinterpret_cast<HWND*>(p) = w;
      return FALSE;
    }
    return TRUE;
  }
  void run(const Script& script) {
    // Waits up to 500 × 20 ms for the dialog and records a problem if it never appears.
    for (int i = 0; i < 500 && !dialog; ++i) {
      EnumThreadWindows(owner_, findDialog, reinterpret_cast<LPARAM>(&dialog));
      if (!dialog) Sleep(20);
    }
    if (!dialog) {
      problems.push_back("the browser did not come");
      return;
    }
    settle();
    script(*this);
    // Cancels a dialog the script left open so that the modal call on the test thread returns.
    if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  DWORD owner_;
  std::thread thread_;
};

class Browser : public ::testing::Test {
 protected:
  // The fake port replaces the real network for every call, and the open counts start at zero;
  // TearDown removes the port.
  void SetUp() override {
    resetContext();
    opens.clear();
    enumSetNetworkPort(&kFakeNetwork);
  }
  void TearDown() override { enumSetNetworkPort(nullptr); }

  // Runs the browser with a buffer of `size` bytes while `script` plays the user.
  int run(DWORD size, BrowserUser::Script script) {
    // Filled with 'x' behind an empty string so that a result missing its terminator would show.
    std::memset(name, 'x', sizeof name);
    name[0] = '\0';
    nameSize = size;
    std::vector<std::string> problems;
    int result = 0;
    {
      BrowserUser user(std::move(script));
      result = enumComputerDialog(nullptr, name, &nameSize, nullptr);
      // Copied before the user object is destroyed.
      problems = user.problems;
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
    return result;
  }
  char name[260] = {};
  DWORD nameSize = 0;
};


// --- results -------------------------------------------------------------------

TEST_F(Browser, OkAndCancelEndWithTheirResults) {
  struct Case {
    const char* typed;  // nullptr: Cancel
    DWORD size;
    int result;
    const char* name;
    DWORD needed;
  };
  const Case cases[] = {
      {"PC7", 260, 0, "\\\\PC7", 6},
      {"\\\\PC7", 260, 0, "\\\\PC7", 6},
      {"ABCDEFGHIJKLMNO", 260, 0, "\\\\ABCDEFGHIJKLMNO", 18},
      {"PC7", 6, 0, "\\\\PC7", 6},
      {"PC7", 5, ERROR_MORE_DATA, "", 6},
      {"", 260, ERROR_CANCELLED, "", 260},
      {nullptr, 260, ERROR_CANCELLED, "", 260},
  };
  for (const Case& c : cases) {
    const int result = run(c.size, [&](BrowserUser& u) {
      if (!c.typed) return u.press(IDCANCEL);
      u.type(c.typed);
      u.press(IDOK);
    });
    SCOPED_TRACE(c.typed ? c.typed : "Cancel");
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(nameSize, c.needed);
  }
}

// Only the top-level network is listed at first; the name field holds this computer's name, Help
// is disabled, and the window is centred on the full-screen area.
TEST_F(Browser, OpensCentredWithThisComputersNameAndTheTopLevel) {
  std::vector<std::string> top;
  std::string shown;
  RECT rect{};
  bool helpEnabled = true;
  run(260, [&](BrowserUser& u) {
    top = u.items();
    shown = u.name();
    GetWindowRect(u.dialog, &rect);
    helpEnabled = IsWindowEnabled(GetDlgItem(u.dialog, kIdEnumHelp)) != FALSE;
  });
  EXPECT_EQ(top, (std::vector<std::string>{"Microsoft Windows Network [3]"}));
  EXPECT_EQ(shown, "\\\\" + thisComputerName());
  EXPECT_FALSE(helpEnabled);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2);
}

// Double-clicking a container opens or closes it; a domain selection empties the name field, and a
// computer fills it. Reopening OFFICE reads from the cache, since the fake network is asked for it
// only once, and a double-clicked computer ends the dialog with its name.
TEST_F(Browser, ContainersOpenCloseAndReopenFromTheCache) {
  std::vector<std::vector<std::string>> seen;
  std::vector<std::string> names;
  const int result = run(260, [&](BrowserUser& u) {
    u.doubleClick(0);  // the network
    seen.push_back(u.items());
    u.doubleClick(1);  // OFFICE
    seen.push_back(u.items());
    u.select(1);
    names.push_back(u.name());  // a domain: empty
    u.select(4);
    names.push_back(u.name());  // PC7
    u.doubleClick(1);  // OFFICE closes
    seen.push_back(u.items());
    u.select(1);
    u.character('\r');  // Enter opens it again
    seen.push_back(u.items());
    u.doubleClick(4);  // PC7 is accepted
  });
  const std::vector<std::string> network = {"Microsoft Windows Network [4]", "  OFFICE [1]", "  WORKGROUP [1]"};
  const std::vector<std::string> office = {"Microsoft Windows Network [4]", "  OFFICE [2]", "    Alpha [0] Build machine",
                                           "    pc2 [0]", "    PC7 [0] Accounts", "  WORKGROUP [1]"};
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], network);
  EXPECT_EQ(seen[1], office);
  EXPECT_EQ(seen[2], network);
  EXPECT_EQ(seen[3], office);
  EXPECT_EQ(opens["OFFICE"], 1);  // closing kept the children
  EXPECT_EQ(names, (std::vector<std::string>{"", "\\\\PC7"}));
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(name, "\\\\PC7");
}

// Order: 0 network, 1 OFFICE, 2 Alpha, 3 pc2, 4 PC7, 5 WORKGROUP. A letter jumps to the next item
// starting with it, ignoring case, and wraps to the top: p→3, p→4, p→3, w→5, m→0, and q, matching
// nothing, stays. End→5, Down stays at 5, Up→4, Home→0, and with six items Page Down reaches 5.
TEST_F(Browser, KeyboardMovesTheSelectionAndFirstLettersWrapAround) {
  std::vector<int> at;
  run(260, [&](BrowserUser& u) {
    u.doubleClick(0);
    u.doubleClick(1);  // network, OFFICE, Alpha, pc2, PC7, WORKGROUP
    u.select(0);
    for (char c : {'p', 'p', 'p', 'w', 'm', 'q'}) {
      u.character(c);
      at.push_back(u.selected());
    }
    u.key(VK_END);
    at.push_back(u.selected());
    u.key(VK_DOWN);
    at.push_back(u.selected());
    u.key(VK_UP);
    at.push_back(u.selected());
    u.key(VK_HOME);
    at.push_back(u.selected());
    u.key(VK_NEXT);
    at.push_back(u.selected());
  });
  EXPECT_EQ(at, (std::vector<int>{3, 4, 3, 5, 0, 0, 5, 5, 4, 0, 5}));
}

}  // namespace
