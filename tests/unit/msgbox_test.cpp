/*
 * Tests for the message-box helpers: error captions, the owner window, the attention caption and
 * the three-way yes/no/all dialog. BoxScript stands in for real boxes, giving scripted answers and
 * recording what was shown. The dialog tests instead drive a real dialog from a second thread
 * through DialogUser. That thread must find the window while guiYesNoAll blocks in its own thread,
 * so the DialogUser scope has to enclose the call.
 */
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/box.h"

namespace {

class MsgBox : public ::testing::Test {
 protected:
  void SetUp() override { resetContext(); }
};

// The English caption is "Installation error (" plus the name plus ")."; with a 240-character name
// that is 262 characters, cut to the first 255.
TEST_F(MsgBox, ErrorCaptionCarriesTheProductNameCutTo255) {
  BoxScript boxes;
  ctx.english = true;
  ctx.productLongName = "Tessaly Server";
  boxes.answer(IDOK);
  guiErrorBox("text");
  ctx.english = false;
  boxes.answer(IDOK);
  guiErrorBox("text");
  ctx.productLongName = std::string(240, 'L');
  ctx.english = true;
  boxes.answer(IDOK);
  guiErrorBox("text");

  ASSERT_EQ(boxes.shown().size(), 3u);
  EXPECT_EQ(boxes.shown()[0].caption, "Installation error (Tessaly Server).");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes.shown()[1].caption, "Ошибка при установке Tessaly Server.");
  const std::string cut = boxes.shown()[2].caption;
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut, ("Installation error (" + std::string(240, 'L') + ").").substr(0, 255));
}

// No owner is passed while ctx.ownerWindow is unset; once it is set, boxes are owned by it.
TEST_F(MsgBox, OwnerIsTheActiveWindow) {
  BoxScript boxes;
  HWND page = CreateWindowA("STATIC", "page", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  boxes.answer(IDYES);
  EXPECT_EQ(guiMessageBox("q", guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION), IDYES);
  ctx.ownerWindow = page;
  boxes.answer(IDNO);
  EXPECT_EQ(guiMessageBox("q", "c", MB_YESNO), IDNO);
  DestroyWindow(page);
  EXPECT_EQ(boxes.shown()[0].owner, nullptr);
  EXPECT_EQ(boxes.shown()[1].owner, page);
}

TEST_F(MsgBox, AttentionCaptionInBothLanguages) {
  ctx.english = true;
  EXPECT_STREQ(guiAttentionCaption(), "ATTENTION!");
  ctx.english = false;
  EXPECT_STREQ(guiAttentionCaption(), "ВНИМАНИЕ!");
  // The Russian text is code page 1251 in the binary.
  EXPECT_STREQ(guiAttentionCaption(), "\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5!");
}

// Plays a user at dialog 130 from another thread: the keys that must not end
// the question first, then the button under test.
class DialogUser {
 public:
  // Fields are declared before thread_, so they are initialised before the thread starts; the
  // destructor joins, so the object must stay in scope until the dialog has ended.
  DialogUser(const char* caption, int button) : thread_([=, this] { run(caption, button); }) {}
  ~DialogUser() { thread_.join(); }
  std::wstring texts;
  bool stayedOpen = false;
  RECT clientRect{};

 private:
  void run(const char* caption, int button) {
    HWND dlg = nullptr;
    // Polls by caption for up to 400 × 25 ms, ten seconds; if nothing appears, nothing is
    // recorded.
    for (int i = 0; i < 400 && !dlg; ++i) {
      dlg = FindWindowA(nullptr, caption);
      if (!dlg) Sleep(25);
    }
    if (!dlg) return;
    // Wide texts: the Russian button texts are the template's, whatever the
    // code page of this process.
    wchar_t buf[64];
    // Collects the yes, no, all and message texts, joined by "|" with none after the last.
    for (int id : {6, 7, 1060, 1061}) {
      GetDlgItemTextW(dlg, id, buf, 64);
      texts += std::wstring(buf) + (id == 1061 ? L"" : L"|");
    }
    // 307 × 95 dialog units mapped to pixels and subtracted from the client rectangle; both zero
    // means the client area is exactly that size.
    RECT r{0, 0, 307, 95};
    MapDialogRect(dlg, &r);
    GetClientRect(dlg, &clientRect);
    clientRect.right -= r.right;
    clientRect.bottom -= r.bottom;
    // Cancel and close must not end the question; the pause gives the dialog time to close before
    // the check would see it.
    SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    Sleep(50);
    stayedOpen = IsWindow(dlg) != FALSE;
    // Posted rather than sent, so this thread does not wait on the dialog's answer to the click.
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, button)));
  }
  std::thread thread_;
};

// Yes gives 1, No 0 and "Yes for all" -1; each caption carries the button id so the search cannot
// find an earlier dialog.
TEST_F(MsgBox, YesNoAllAnswersAndIgnoresEscapeAndClose) {
  ctx.english = true;
  const struct {
    int button;
    int answer;
  } cases[] = {{6, 1}, {7, 0}, {1060, -1}};
  for (auto c : cases) {
    const std::string caption = "Overwrite? " + std::to_string(c.button);
    int answer = 99;
    {
      DialogUser user(caption.c_str(), c.button);
      answer = guiYesNoAll(caption.c_str(), "File is newer");
      EXPECT_TRUE(user.stayedOpen);
      EXPECT_EQ(user.texts, L"Да|Нет|Да для всех|File is newer");
      EXPECT_EQ(user.clientRect.right, 0);
      EXPECT_EQ(user.clientRect.bottom, 0);
    }
    EXPECT_EQ(answer, c.answer) << c.button;
  }
}

// Without the dialog resource the helper reports the failure in a box and answers 0.
TEST_F(MsgBox, YesNoAllWithoutItsDialogAnswersNo) {
  BoxScript boxes;
  guiSetYesNoAllFunction(nullptr);  // the real dialog, which this module lacks
  boxes.answer(IDOK);
  ctx.instance = GetModuleHandleA("kernel32.dll");  // a module without dialog 130
  EXPECT_EQ(guiYesNoAll(nullptr, nullptr), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot show dialog - the answer is NO!");
  EXPECT_EQ(boxes.shown()[0].caption, "guiYesNoAll");
}

}  // namespace
