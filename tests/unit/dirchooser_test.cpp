/*
 * Tests the directory chooser in two parts. First the name rules of guiIsValidDirectoryName and
 * the existence test of guiDirectoryExists, by tables. Then the modal dialog of
 * guiChooseDirectory, driven from a second thread by ChooserUser. That thread finds the dialog
 * among the test thread's windows, waits until it is visible and runs a script of sends and posts
 * against its controls. If the dialog is still open afterwards, it cancels it. look() takes a
 * snapshot of the texts, list and combo items, selections and item heights into a View, which the
 * tests compare; error boxes go to the fixture's BoxScript.
 */
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "gui/dirchooser.h"
#include "win_test_util.h"

namespace {

// --- the name rules and the existence test ----------------------------------

TEST(DirChooserNames, ValidationFollowsTheNameRules) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A name needs a drive letter, a colon and a backslash, or a leading double backslash. A bare
  // root, a drive without backslash and names with *, ?, |, ", /, :, !, <, >, or a tab are
  // refused; letters of the code page pass, a sign byte does not.
  const Case cases[] = {
      {"C:\\", false},                         // a bare drive root
      {"C:\\a", true},                         // one letter under a root
      {"C:", false},
      {"", false},
      {"c:\\Program Files\\Tessaly", true},
      {"D:\\dir #1\\$x%&'()+,-.;=@[]^_`{}~", true},
      {"C:\\bad*name", false},
      {"C:\\what?", false},
      {"C:\\a|b", false},
      {"C:\\a\"b", false},
      {"C:\\a/b", false},
      {"C:\\a:b", false},
      {"C:\\a!b", false},
      {"C:\\a<b", false},                      // not a name Windows can create
      {"C:\\a>b", false},
      {"C:\\tab\there", false},
      {"1:\\dir", false},
      {"CC\\dir", false},
      {"C:dir\\x", false},
      {"\\\\server\\share\\dir", true},
      {"\\\\server", true},
      {"\\\\\\server", false},
      {"C:\\\xC0\xE1\xE2", true},               // national letters of the code page
      {"C:\\a\xA7", false},                     // a sign, not a letter
  };
  // The failure message names the case by its string.
  for (const Case& c : cases) EXPECT_EQ(guiIsValidDirectoryName(c.name), c.valid) << c.name;
}

TEST(DirChooserNames, ExistenceOfDirectoriesAndDriveRoots) {
  // A subdirectory and a plain file, so that the file's path can show it is not taken for a
  // directory.
  TempDir dir("chooser-exists");
  CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
  writeFile(dir.path() + "\\file.txt", "x");
  struct Case {
    std::string path;
    bool exists;
  };
  // "C:" counts as a drive root without its backslash. The Q: and UNC cases need a machine with no
  // drive Q: and no server of that name.
  const Case cases[] = {
      {"", false},
      {"C:", true},
      {"c:\\", true},
      {dir.path(), true},
      {dir.path() + "\\sub", true},
      {dir.path() + "\\file.txt", false},
      {dir.path() + "\\missing", false},
      {"Q:", false},
      {"\\\\nosuchserver\\C$", false},
  };
  for (const Case& c : cases) EXPECT_EQ(guiDirectoryExists(c.path.c_str()), c.exists) << c.path;
}

// --- the dialog ---------------------------------------------------------------

struct Item {
  // The list or combo item's text and its item data. Directory entries carry 0 for the chain of
  // parents and 1 for subdirectories, as the tests expect; drive entries carry a drive-type flag
  // such as kDriveFixed.
  std::string text;
  LRESULT data;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of items.
  bool operator==(const Item&) const = default;
};
// gtest calls this to print an Item in failure messages instead of its bytes.
void PrintTo(const Item& i, std::ostream* os) { *os << '"' << i.text << "\" " << i.data; }

// What the chooser shows: the edit field, the directory list and the drives.
struct View {
  std::string title, prompt, edit, dirsLabel, drivesLabel, cancel, network;
  bool networkShown = false;
  std::vector<Item> dirs, drives;
  // -1 is what LB_GETCURSEL and CB_GETCURSEL return when nothing is selected.
  int dirSelected = -1, driveSelected = -1;
  int dirHeight = 0, driveHeight = 0;
};

// Window text cut to 1023 characters; longer texts do not occur in these tests.
std::string text(HWND w) {
  char buf[1024] = {};
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

// Runs on the user thread. Each SendMessageA to the dialog's controls waits until the dialog's
// thread handles it, which it does inside its modal loop.
View look(HWND dlg) {
  View v;
  v.title = text(dlg);
  v.prompt = text(GetDlgItem(dlg, kIdChooserPrompt));
  v.edit = text(GetDlgItem(dlg, kIdChooserPath));
  v.dirsLabel = text(GetDlgItem(dlg, kIdChooserDirsLabel));
  v.drivesLabel = text(GetDlgItem(dlg, kIdChooserDrivesLabel));
  v.cancel = text(GetDlgItem(dlg, IDCANCEL));
  v.network = text(GetDlgItem(dlg, kIdChooserNetwork));
  v.networkShown = IsWindowVisible(GetDlgItem(dlg, kIdChooserNetwork)) != FALSE;
  HWND list = GetDlgItem(dlg, kIdChooserDirs);
  // Reads every directory item's text and data in list order; the tests rely on that order.
  for (int i = 0, n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
    char buf[600] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    v.dirs.push_back({buf, SendMessageA(list, LB_GETITEMDATA, i, 0)});
  }
  v.dirSelected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  v.dirHeight = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  HWND combo = GetDlgItem(dlg, kIdChooserDrives);
  for (int i = 0, n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)); i < n; ++i) {
    char buf[600] = {};
    SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    v.drives.push_back({buf, SendMessageA(combo, CB_GETITEMDATA, i, 0)});
  }
  v.driveSelected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  v.driveHeight = static_cast<int>(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0));
  return v;
}

// Chooses an item as a click does: the selection, then the notification.
void chooseDir(HWND dlg, int index, WORD code = LBN_SELCHANGE) {
  HWND list = GetDlgItem(dlg, kIdChooserDirs);
  // LB_SETCURSEL sends no notification itself, so the WM_COMMAND after it plays the part of the
  // click's LBN_SELCHANGE or, with LBN_DBLCLK, the double click.
  SendMessageA(list, LB_SETCURSEL, index, 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kIdChooserDirs, code), reinterpret_cast<LPARAM>(list));
}
void chooseDrive(HWND dlg, int index) {
  HWND combo = GetDlgItem(dlg, kIdChooserDrives);
  // As with the list: CB_SETCURSEL does not notify, so CBN_SELCHANGE is sent by hand.
  SendMessageA(combo, CB_SETCURSEL, index, 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kIdChooserDrives, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}
void press(HWND dlg, int id) {
  // Posted, not sent, so the user thread does not wait while the dialog handles the button, which
  // may end the dialog and return guiChooseDirectory on the test thread.
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Plays the user at the chooser from another thread; a chooser still open
// when the script ends is cancelled.
class ChooserUser {
 public:
  // owner_ is the test thread, on which guiChooseDirectory creates its dialog. It is declared
  // before thread_, so it is set before the thread starts and reads it.
  explicit ChooserUser(std::function<void(HWND)> script)
      : owner_(GetCurrentThreadId()), thread_([this, script] { run(script); }) {}
  // Joining keeps the scope in choose() open until the script and the closing wait are through.
  ~ChooserUser() { thread_.join(); }
  // Set once the dialog is visible; stays false when no dialog turned up within about ten seconds,
  // and choose() then fails the test.
  bool appeared = false;

 private:
  // EnumThreadWindows callback: the chooser is the window holding both the directory list and the
  // drive combo; FALSE stops the enumeration once it is found.
  static BOOL CALLBACK find(HWND w, LPARAM p) {
    if (GetDlgItem(w, kIdChooserDirs) && GetDlgItem(w, kIdChooserDrives)) {
      *reinterpret_cast<HWND*>(p) = w;
      return FALSE;
    }
    return TRUE;
  }
  void run(const std::function<void(HWND)>& script) {
    HWND dlg = nullptr;
    // Up to 500 tries 20 ms apart, about ten seconds, for the test thread to create the dialog.
    for (int i = 0; i < 500 && !dlg; ++i) {
      EnumThreadWindows(owner_, find, reinterpret_cast<LPARAM>(&dlg));
      if (!dlg) Sleep(20);
    }
    // No dialog: the script never runs and `appeared` stays false.
    if (!dlg) return;
    // The dialog exists before its initialisation is through; a user sees it
    // only once it is shown.
    for (int i = 0; i < 500 && !IsWindowVisible(dlg); ++i) Sleep(20);
    appeared = true;
    script(dlg);
    // Gives the dialog about ten seconds to close after the script's last press; one still open is
    // cancelled, so guiChooseDirectory returns and the test thread is not left blocked.
    for (int i = 0; i < 500 && IsWindow(dlg); ++i) Sleep(20);
    if (IsWindow(dlg)) press(dlg, IDCANCEL);
  }
  DWORD owner_;
  std::thread thread_;
};

class DirChooser : public ::testing::Test {
 protected:
  // Level2 holds Alpha, Beta, .hidden and file.txt; the tests expect only Alpha and Beta among its
  // subdirectories, so the dot directory and the file are not listed.
  void SetUp() override {
    resetContext();
    ctx.english = true;
    base_ = dir_.path();
    CreateDirectoryA((base_ + "\\Level1").c_str(), nullptr);
    CreateDirectoryA((base_ + "\\Level1\\Level2").c_str(), nullptr);
    for (const char* sub : {"Alpha", "Beta", ".hidden"})
      CreateDirectoryA((base_ + "\\Level1\\Level2\\" + sub).c_str(), nullptr);
    writeFile(base_ + "\\Level1\\Level2\\file.txt", "x");
  }
  // Runs the chooser on `start` with `script` as the user.
  int choose(std::string& path, std::function<void(HWND)> script, int flags = 0,
             const char* title = "Setup", const char* prompt = "Choose installation path.") {
    // The chooser reads the start path from this buffer and writes the chosen path back into it.
    char buffer[520];
    lstrcpynA(buffer, path.c_str(), sizeof buffer);
    int result = -1;
    {
      ChooserUser user(std::move(script));
      // The modal dialog runs here on the test thread while ChooserUser plays the user from its
      // own thread.
      result = guiChooseDirectory(GetModuleHandleA(nullptr), nullptr, flags, buffer, title, prompt);
      EXPECT_TRUE(user.appeared);
    }
    // After Cancel the buffer still holds the start path.
    path = buffer;
    return result;
  }
  // The chain of directories above and including `path`, as the list shows it.
  static std::vector<Item> chain(const std::string& path) {
    std::vector<Item> out;
    for (std::size_t at = path.find('\\'); ; at = path.find('\\', at + 1)) {
      out.push_back({path.substr(0, at), 0});
      if (at == std::string::npos) break;
    }
    return out;
  }
  BoxScript boxes_;
  TempDir dir_{"chooser"};
  std::string base_;
};

TEST_F(DirChooser, ListsTheChainOfParentsThenTheSubdirectories) {
  std::string path = base_ + "\\Level1\\Level2";
  View v;
  const int result = choose(path, [&](HWND dlg) {
    v = look(dlg);
    press(dlg, IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(path, base_ + "\\Level1\\Level2");  // unchanged after Cancel
  std::vector<Item> want = chain(base_ + "\\Level1\\Level2");
  const int level2 = static_cast<int>(want.size()) - 1;
  // The list holds the chain first, then the subdirectories in an order not checked, so those are
  // sorted by text. min() keeps the split inside a list shorter than the chain.
  std::vector<Item> subs(v.dirs.begin() + std::min(v.dirs.size(), want.size()), v.dirs.end());
  std::sort(subs.begin(), subs.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
  EXPECT_EQ(std::vector<Item>(v.dirs.begin(), v.dirs.begin() + std::min(v.dirs.size(), want.size())), want);
  EXPECT_EQ(subs, (std::vector<Item>{{base_ + "\\Level1\\Level2\\Alpha", 1},
                                     {base_ + "\\Level1\\Level2\\Beta", 1}}));
  // The start directory, the last entry of the chain, is the one selected.
  EXPECT_EQ(v.dirSelected, level2);
  EXPECT_EQ(v.edit, path);
  // Both the list and the combo items are 18 pixels high.
  EXPECT_EQ(v.dirHeight, 18);
  EXPECT_EQ(v.driveHeight, 18);
  ASSERT_GE(v.driveSelected, 0);
  // The selected drive shows in lower case with the fixed-drive flag; this assumes the temp
  // directory is on a fixed drive C:.
  EXPECT_EQ(v.drives[v.driveSelected], (Item{"c:", kDriveFixed}));
  EXPECT_EQ(v.title, "Setup");
  EXPECT_EQ(v.prompt, "Choose installation path.");
}

TEST_F(DirChooser, APathNotYetThereListsItsExistingParents) {
  // Neither New nor Deeper exists, so the chain stops at Level1, followed by Level1's one
  // subdirectory Level2 with data 1.
  std::string path = base_ + "\\Level1\\New\\Deeper";
  View v;
  choose(path, [&](HWND dlg) {
    v = look(dlg);
    press(dlg, IDCANCEL);
  });
  std::vector<Item> want = chain(base_ + "\\Level1");
  want.push_back({base_ + "\\Level1\\Level2", 1});
  EXPECT_EQ(v.dirs, want);
  // The selection is on Level1, the entry just before that subdirectory.
  EXPECT_EQ(v.dirSelected, static_cast<int>(want.size()) - 2);
  EXPECT_EQ(v.edit, path);  // longer than three characters: shown as given
}

TEST_F(DirChooser, ChoosingDirectoriesAndDrivesFillsTheEditAndTheList) {
  std::string path = base_ + "\\Level1\\Level2";
  std::string driveEdit, alphaEdit, afterOpen;
  View opened, drive;
  choose(path, [&](HWND dlg) {
    chooseDir(dlg, 0);  // the drive of the chain: "C:" is shown with its backslash
    driveEdit = look(dlg).edit;
    View v = look(dlg);
    // Finds Alpha's index in the list; if it is not listed the script returns early, and the
    // checks below fail on empty texts.
    int alpha = -1;
    for (int i = 0; i < static_cast<int>(v.dirs.size()); ++i)
      if (v.dirs[i].text == base_ + "\\Level1\\Level2\\Alpha") alpha = i;
    if (alpha < 0) return;
    chooseDir(dlg, alpha);
    alphaEdit = look(dlg).edit;
    // A double click on the same entry.
    chooseDir(dlg, alpha, LBN_DBLCLK);
    opened = look(dlg);
    // Choosing the drive already selected still sends CBN_SELCHANGE, which reloads the list from
    // that drive's root.
    chooseDrive(dlg, look(dlg).driveSelected);
    drive = look(dlg);
    press(dlg, IDCANCEL);
  });
  EXPECT_EQ(driveEdit, "C:\\");
  EXPECT_EQ(alphaEdit, base_ + "\\Level1\\Level2\\Alpha");
  // A double click opens the directory; the edit field keeps its text.
  EXPECT_EQ(opened.dirs, chain(base_ + "\\Level1\\Level2\\Alpha"));
  EXPECT_EQ(opened.edit, alphaEdit);
  // Choosing a drive shows its root and its directories.
  EXPECT_EQ(drive.edit, "c:\\");
  ASSERT_FALSE(drive.dirs.empty());
  EXPECT_EQ(drive.dirs[0], (Item{"c:", 0}));
  // Assumes a windows directory at the root of C:, listed as a subdirectory with data 1.
  EXPECT_NE(std::find(drive.dirs.begin(), drive.dirs.end(), Item{"c:\\windows", 1}), drive.dirs.end());
}

TEST_F(DirChooser, BadNamesAreRefusedAndAGoodOneIsTaken) {
  // Both languages use the one fixture's BoxScript, so boxCount marks where this pass's boxes
  // begin.
  for (bool english : {true, false}) {
    ctx.english = english;
    std::string path = base_;
    // 303 characters plus a star: too long and with a bad character; the box shows only its first
    // 210 characters before the tail.
    const std::string longBad = "C:\\" + std::string(300, 'x') + "*";
    int boxCount = static_cast<int>(boxes_.shown().size());
    // One OK for each of the three refused names.
    for (int i = 0; i < 3; ++i) boxes_.answer(IDOK);
    bool stayed = false;
    HWND dialog = nullptr;
    const int result = choose(path, [&](HWND dlg) {
      dialog = dlg;
      for (const std::string& bad : {std::string("C:\\bad*name"), std::string("C:\\"), longBad}) {
        SetDlgItemTextA(dlg, kIdChooserPath, bad.c_str());
        // Sent, not posted, so each refusal's box has been shown and answered before the next text
        // goes in.
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      // The dialog survives all three refusals.
      stayed = IsWindow(dlg) != FALSE;
      SetDlgItemTextA(dlg, kIdChooserPath, "C:\\a");
      // A valid name: OK ends the dialog with 1 and "C:\a" written back to the path.
      press(dlg, IDOK);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(path, "C:\\a");
    const char* tail = english ? "\n- bad directory name!" : "\n- недопустимое имя каталога!";
    ASSERT_EQ(static_cast<int>(boxes_.shown().size()), boxCount + 3);
    EXPECT_EQ(boxes_.shown()[boxCount].text, std::string("C:\\bad*name") + tail);
    EXPECT_EQ(boxes_.shown()[boxCount + 1].text, std::string("C:\\") + tail);
    EXPECT_EQ(boxes_.shown()[boxCount + 2].text, longBad.substr(0, 210) + tail);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(boxes_.shown()[boxCount + i].caption, english ? "ATTENTION!" : "ВНИМАНИЕ!");
      // Each refusal is an error-icon box owned by the chooser dialog.
      EXPECT_EQ(boxes_.shown()[boxCount + i].type, static_cast<UINT>(MB_ICONERROR));
      EXPECT_EQ(boxes_.shown()[boxCount + i].owner, dialog);
    }
  }
}

TEST_F(DirChooser, TextsInBothLanguagesAndTheNetworkButton) {
  struct Case {
    bool english;
    int flags;
    const char* title;
    bool network;
    const char *shownTitle, *dirs, *drives, *cancel, *networkText;
  };
  // A null or empty title gives the default title; a given title is shown as it is. Flags 0 offer
  // every drive type and show the network button; kDriveFixed hides it.
  const Case cases[] = {
      {true, 0, nullptr, true, "Choose directory", "Directories:", "Drives:", "Cancel", "Network"},
      {false, 0, "Установка", true, "Установка", "Каталоги:", "Диски:", "Отмена", "Сеть"},
      {true, kDriveFixed, "", false, "Choose directory", "Directories:", "Drives:", "Cancel", "Network"},
  };
  for (const Case& c : cases) {
    ctx.english = c.english;
    std::string path = base_;
    View v;
    choose(path, [&](HWND dlg) {
      v = look(dlg);
      press(dlg, IDCANCEL);
    }, c.flags, c.title, nullptr);
    EXPECT_EQ(v.title, c.shownTitle);
    EXPECT_EQ(v.dirsLabel, c.dirs);
    EXPECT_EQ(v.drivesLabel, c.drives);
    EXPECT_EQ(v.cancel, c.cancel);
    EXPECT_EQ(v.network, c.networkText);
    EXPECT_EQ(v.networkShown, c.network);
    EXPECT_EQ(v.prompt, "");
    // Only the drive types asked for are offered.
    for (const Item& d : v.drives) EXPECT_TRUE((c.flags ? c.flags : kDriveAll) & d.data) << d.text;
  }
}

}  // namespace
