/*
 * Drives the real setup wizard through scripted users and checks its pages, texts, fonts, artwork
 * and the global `ctx` it leaves behind. Each test sets fields of `ctx`, queues answers on a
 * `BoxScript` and hands `run` a script that a `WizardUser` plays against the live property sheet.
 * After the wizard returns, the test checks what the script captured, the boxes shown and `ctx`.
 * Page tests use `jump` to go straight to a page instead of walking through the pages before it.
 * Tests that loop over cases call `SetUp` again for each case, so every case starts from a freshly
 * reset context and an empty box script.
 */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/box.h"
#include "base/guard.h"
#include "box_script.h"
#include "context_reset.h"
#include "gui/pages.h"
#include "gui/wizard.h"
#include "script/script.h"
#include "win_test_util.h"
#include "wizard_user.h"

namespace {

// Fixture shared by every wizard test; `boxes_` and `problems_` live across one `run` call, and
// `SetUp` may be called again inside a test to start a new case.
class Wizard : public ::testing::Test {
 protected:
  // Resets the global context to a known English, NT baseline with a fixed product name, so titles
  // and texts in the expectations can be spelled out literally.
  void SetUp() override {
    // Every box is answered from the test's script; an unexpected one fails.
    boxes_.reset();
    // The old script is destroyed by the reset above before the new one is built, so two scripts
    // never exist at the same time.
    boxes_ = std::make_unique<BoxScript>();
    resetContext();
    ctx.english = true;
    ctx.isNT = true;
    ctx.productName = "TServer";
    ctx.productLongName = "Tessaly Server";
    // The value name is looked up in the registry to find an earlier installation; a name that no
    // test writes unless it means to keeps previous-installation state off by default.
    ctx.regValueName = "UnitTestsNoSuchValue";  // no previous installation unless a test says so
  }
  // Runs the wizard while `script` plays the user; returns what it returned.
  int run(WizardUser::Script script) {
    // `guiRunWizard` blocks until the sheet closes, while `user` plays the script against it.
    int result = 0;
    {
      // The user lives only in this inner scope: its problems are moved out before it is
      // destroyed, and only then are they reported.
      WizardUser user(std::move(script));
      result = guiRunWizard();
      problems_ = std::move(user.problems);
    }
    // Each problem the scripted user met, such as a page that never appeared, becomes a non-fatal
    // test failure.
    for (const auto& p : problems_) ADD_FAILURE() << p;
    return result;
  }
  // Tests queue answers and read shown boxes through this; a test that never queues an answer
  // expects no box at all.
  BoxScript& boxes() { return *boxes_; }
  std::vector<std::string> problems_;
  std::unique_ptr<BoxScript> boxes_;
};

// --- the sheet --------------------------------------------------------------

TEST_F(Wizard, SheetTitleInEveryForm) {
  struct Case {
    bool english, network, withVersion;
    std::uint32_t version;
    const char* title;
  };
  // Traces through `guiSheetTitle`: version 0x00020005 prints as "2.5" (high word major, low word
  // minor); a version of 0 drops the version part even when asked for; network mode adds the
  // target computer in parentheses; Russian places "Установка" or "Сетевая установка" first.
  const Case cases[] = {
      {true, false, true, 0x00020005, "Tessaly Server, version 2.5 installation"},
      {true, false, false, 0x00020005, "Tessaly Server installation"},
      {true, false, true, 0, "Tessaly Server installation"},
      {false, false, true, 0x00010003, "Установка Tessaly Server, версия 1.3"},
      {false, false, false, 0x00010003, "Установка Tessaly Server"},
      {true, true, true, 0x00020005, "Tessaly Server, version 2.5 (\\\\SRV1) network installation"},
      {true, true, false, 0x00020005, "Tessaly Server (\\\\SRV1) network installation"},
      {false, true, true, 0x00020005, "Сетевая установка Tessaly Server, версия 2.5 (\\\\SRV1)"},
  };
  // Only the context fields read by the title change between cases, so no `SetUp` is needed here.
  for (const Case& c : cases) {
    ctx.english = c.english;
    ctx.networkMode = c.network;
    ctx.targetComputer = c.network ? "\\\\SRV1" : "";
    ctx.packageVersion = c.version;
    EXPECT_STREQ(guiSheetTitle(c.withVersion).c_str(), c.title);
  }
}

// `guiCenterWindow` must move a top-level window and leave a child window where its parent put it.
TEST_F(Wizard, CenterWindowMovesOnlyWindowsWithoutParent) {
  HWND top = CreateWindowA("STATIC", "top", WS_POPUP, 3, 4, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowA("STATIC", "child", WS_CHILD, 3, 4, 20, 10, top, nullptr, nullptr, nullptr);
  guiCenterWindow(top);
  guiCenterWindow(child);
  RECT r{};
  GetWindowRect(top, &r);
  // Centring uses the full-screen client area: with SM_CXFULLSCREEN of 1920, a 200-wide window
  // lands at left (1920 - 200) / 2 = 860.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 200) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 100) / 2);
  EXPECT_EQ(r.right - r.left, 200);
  // The child's origin, mapped into its parent, must still be the (3, 4) it was created at.
  POINT p{0, 0};
  MapWindowPoints(child, top, &p, 1);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  // Destroying the parent also destroys its child window.
  DestroyWindow(top);
}

// Reads one pixel of a bitmap through a temporary memory DC; the previous object is selected back
// before the DC is deleted.
COLORREF pixel(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// For both language variants, the watermark is a 1500x180 canvas filled with the picture's
// top-left pixel colour, with the picture copied at the origin.
TEST_F(Wizard, WatermarkIsThePictureOnACanvasOfItsCornerColour) {
  const HINSTANCE self = GetModuleHandleA(nullptr);
  for (int id : {kBmpWatermarkEnglish, kBmpWatermarkRussian}) {
    UniqueBitmap picture(static_cast<HBITMAP>(
        LoadImageA(self, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_TRUE(picture);
    BITMAP info{};
    GetObjectA(picture.get(), sizeof info, &info);
    UniqueBitmap mark = guiMakeWatermark(self, id, kWatermarkWidth, kWatermarkHeight);
    ASSERT_TRUE(mark);
    BITMAP canvas{};
    GetObjectA(mark.get(), sizeof canvas, &canvas);
    // The canvas size comes from `kWatermarkWidth` and `kWatermarkHeight`, not from the picture.
    EXPECT_EQ(canvas.bmWidth, 1500);
    EXPECT_EQ(canvas.bmHeight, 180);
    const COLORREF corner = pixel(picture.get(), 0, 0);
    EXPECT_EQ(pixel(mark.get(), 1499, 179), corner);
    // (bmWidth, 0) is the first column right of the picture, so it must already be canvas colour.
    EXPECT_EQ(pixel(mark.get(), info.bmWidth, 0), corner);
    // The picture itself is in the top-left corner.
    for (POINT p : {POINT{5, 2}, POINT{40, 60}, POINT{info.bmWidth - 1, info.bmHeight - 1}})
      EXPECT_EQ(pixel(mark.get(), p.x, p.y), pixel(picture.get(), p.x, p.y)) << id;
  }
  // An id with no bitmap resource makes `guiMakeWatermark` return an empty handle.
  EXPECT_FALSE(guiMakeWatermark(self, 999, kWatermarkWidth, kWatermarkHeight));
}

// --- welcome page and the uninstall road ---------------------------------------

TEST_F(Wizard, WelcomeTextsAndTheUninstallRoadInBothLanguages) {
  struct Texts {
    bool english;
    const char *title, *install, *installPrompt, *box, *remove, *removePrompt, *prevMain,
        *removal, *prevPrompt, *sheetTitle;
  };
  const Texts languages[] = {
      {true, "Welcome to the installation of Tessaly Server.",
       "This application will install Tessaly Server to your computer. In the process of "
       "installation you you have to answer a number of questions.",
       "If you are willing to install TServer press [>] or hit [Cancel] to quit.",
       "Uninstall software", "This application will remove Tessaly Server from your computer. ",
       "If you are willing to remove TServer press [>] or hit [Cancel] to quit.",
       "The software being installed is alreary present on this machine (version 1.7)!",
       "Full removal (with user data)",
       "If you really wand to remove it press [>], otherwise hit [Cancel] to quit.",
       "Tessaly Server installation"},
      {false, "Добро пожаловать в программу установки Tessaly Server.",
       "Это приложение установит Tessaly Server на ваш компьютер. В процессе установки вам "
       "нужно будет ответить на несколько вопросов.",
       "Если вы желаете установить TServer на ваш компьютер, нажмите [>], для выхода "
       "[Cancel/Отмена].",
       "Деинсталляция продукта", "Это приложение удалит Tessaly Server с вашего компьютера. ",
       "Если вы желаете деинсталлировать TServer, нажмите [>], для выхода [Cancel/Отмена].",
       "На этой машине уже установлен данный пакет (версия 1.7)!",
       "Удалить вместе с пользовательскими данными",
       "Если действительно хотите удалить ПО нажмите [>], для отказа [Cancel/Отмена].",
       "Установка Tessaly Server"},
  };
  for (const Texts& t : languages) {
    // Each language runs as its own case with a fresh context, box script, scratch installation
    // and registry key.
    SetUp();
    ctx.english = t.english;
    ctx.fullRemoval = true;
    // An installation as an earlier run left it, found through its registry
    // value (below a key of the test's own standing in for HKLM).
    TempDir old("wizold");
    writeInstallRecord(old.path(), "Version=1.7\n");
    // The process id keeps the key apart from other test processes; `ctx.registryRoot` then makes
    // the wizard look below this key rather than the machine-wide one.
    const std::string rootName = "Software\\UnitWizardUninstall" + std::to_string(GetCurrentProcessId());
    HKEY root = nullptr, key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, rootName.c_str(), &root), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyA(root, "Software\\TessalyWorks", &key), ERROR_SUCCESS);
    // The stored size counts the terminating NUL of the directory path.
    RegSetValueExA(key, ctx.regValueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(old.path().c_str()),
                   static_cast<DWORD>(old.path().size() + 1));
    ctx.registryRoot = root;
    // One box is expected: the success message after the uninstall.
    boxes().answer(IDOK);
    struct Seen {
      std::string title, what, prompt, box, removeWhat, removePrompt, header, main, removal,
          prevPrompt, status, sheetTitle;
      bool boxVisible = false, removalVisible = false, removalTicked = false;
      HFONT titleFont = nullptr, headerFont = nullptr;
    } seen;
    // Welcome page: reads the install texts, ticks the uninstall box, which turns them into
    // removal texts, then goes on to the previous-installation page and confirms with the removal
    // box cleared.
    run([&](WizardUser& u) {
      if (!u.waitFor(kDlgWelcome) || !u.waitButtons(false, true, false, true)) return;
      seen.sheetTitle = u.title();
      seen.title = u.text(kIdTitle);
      seen.what = u.text(kIdWhat);
      seen.prompt = u.text(kIdPrompt);
      seen.box = u.text(kIdUninstallBox);
      seen.boxVisible = u.visible(kIdUninstallBox);
      seen.titleFont = reinterpret_cast<HFONT>(SendDlgItemMessageA(u.page(), kIdTitle, WM_GETFONT, 0, 0));
      // Clicking the uninstall box rewrites the What and Prompt texts on the same page, which the
      // next two reads capture.
      u.click(kIdUninstallBox);
      seen.removeWhat = u.text(kIdWhat);
      seen.removePrompt = u.text(kIdPrompt);
      u.press(WizardUser::kNext);
      if (!u.waitFor(kDlgPrevInstall) || !u.waitButtons(false, true, false, true)) return;
      seen.header = u.text(kIdPrevHeader);
      seen.main = u.text(kIdPrevMain);
      seen.removal = u.text(kIdFullRemoval);
      seen.removalVisible = u.visible(kIdFullRemoval);
      seen.removalTicked = u.ticked(kIdFullRemoval);
      seen.prevPrompt = u.text(kIdPrompt);
      seen.status = u.text(kIdPrevStatus);
      seen.headerFont = reinterpret_cast<HFONT>(SendDlgItemMessageA(u.page(), kIdPrevHeader, WM_GETFONT, 0, 0));
      // The removal box starts ticked because `ctx.fullRemoval` was set above, so this click
      // clears it.
      u.click(kIdFullRemoval);  // keep the user's data
      u.press(WizardUser::kNext);
      // The wizard ends after the uninstall.
    });
    SCOPED_TRACE(t.english ? "English" : "Russian");
    EXPECT_EQ(seen.sheetTitle, t.sheetTitle);
    EXPECT_EQ(seen.title, t.title);
    EXPECT_EQ(seen.what, t.install);
    EXPECT_EQ(seen.prompt, t.installPrompt);
    EXPECT_TRUE(seen.boxVisible);
    EXPECT_EQ(seen.box, t.box);
    EXPECT_EQ(seen.removeWhat, t.remove);
    EXPECT_EQ(seen.removePrompt, t.removePrompt);
    EXPECT_EQ(seen.header, t.english ? "ATTENTION!" : "ВНИМАНИЕ!");
    EXPECT_EQ(seen.main, t.prevMain);
    EXPECT_TRUE(seen.removalVisible);
    // Expectations on the wizard's own pages first, then on `ctx`, then on the effects of the
    // uninstall.
    EXPECT_TRUE(seen.removalTicked);
    EXPECT_EQ(seen.removal, t.removal);
    EXPECT_EQ(seen.prevPrompt, t.prevPrompt);
    EXPECT_EQ(seen.status, "");
    EXPECT_TRUE(seen.titleFont != nullptr);
    EXPECT_EQ(seen.headerFont, seen.titleFont);
    EXPECT_TRUE(ctx.uninstallMode);
    // The untick on the page reached `ctx`, so user data is kept.
    EXPECT_FALSE(ctx.fullRemoval);
    EXPECT_TRUE(ctx.tempDir.empty());
    EXPECT_EQ(ctx.ownerWindow, nullptr);
    // The title font stays owned by `ctx` after the wizard ends, unlike the owner window, which is
    // cleared.
    EXPECT_FALSE(ctx.titleFont.get() == nullptr);
    // The installation is gone and the page said so.
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text, t.english ? "Software successfully uninstalled." : "Продукт успешно удален.");
    EXPECT_EQ(boxes().shown()[0].caption, "Tessaly Server");
    EXPECT_EQ(boxes().shown()[0].type, static_cast<UINT>(MB_ICONINFORMATION));
    // The uninstall removed the server INI that `writeInstallRecord` wrote and deleted the
    // registry value that pointed at it.
    EXPECT_FALSE(exists(old.path() + "\\orvnserv.ini"));
    EXPECT_EQ(RegQueryValueExA(key, ctx.regValueName.c_str(), nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    RegCloseKey(root);
    // The keys are closed before the tree holding them is deleted.
    deleteKeyTree(HKEY_CURRENT_USER, rootName);
  }
}

// With the default value name no earlier installation is found, so the welcome page hides the
// uninstall box and uninstall mode stays off.
TEST_F(Wizard, WithoutAPreviousInstallationThereIsNoUninstallChoice) {
  bool boxVisible = true;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    boxVisible = u.visible(kIdUninstallBox);
    u.press(WizardUser::kCancel);
  });
  EXPECT_FALSE(boxVisible);
  EXPECT_FALSE(ctx.uninstallMode);
}

// Pressing Next on the welcome page starts unpacking into `ctx.tempDir`; with no package in the
// test program it fails with an error box and the wizard ends.
TEST_F(Wizard, AFailedUnpackEndsTheWizard) {
  BoxScript& boxes = this->boxes();
  boxes.answer(IDOK);
  TempDir temp("wizard-unpack");
  ctx.tempDir = temp.path();  // this program carries no package
  bool busyIcon = false;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    busyIcon = u.visible(kIdBusyIcon);
    u.press(WizardUser::kNext);
  });
  // The busy icon is hidden before the unpack starts, and no progress bar is left in `ctx` after
  // the failure.
  EXPECT_FALSE(busyIcon);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot find data resource!");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(ctx.progressBar, nullptr);
}

// --- the upgrade notice -----------------------------------------------------

TEST_F(Wizard, UpgradeNoticeNamesTheMachineAndGoesOnToThePath) {
  struct Case {
    bool english, network;
    const char* main;
    const char* prompt;
  };
  const Case cases[] = {
      {true, false, "The software being installed is alreary present on this machine (version 3.12)!",
       "If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit."},
      {true, true, "The software being installed is alreary present on \\\\SRV1 (version 3.12)!",
       "If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit."},
      {false, false, "На этой машине уже установлен данный пакет (версия 3.12)!",
       "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от "
       "инсталляции  [Cancel/Отмена]."},
      {false, true, "На машине \\\\SRV1 уже установлен данный пакет (версия 3.12)!",
       "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от "
       "инсталляции  [Cancel/Отмена]."},
  };
  for (const Case& c : cases) {
    // `prevInstallFound` with `prevVersion` 0x0003000C shows as version "3.12" (0x000C is 12);
    // network mode names the target computer where the local form says "this machine".
    SetUp();
    ctx.english = c.english;
    ctx.networkMode = c.network;
    ctx.targetComputer = c.network ? "\\\\SRV1" : "";
    ctx.prevInstallFound = true;
    ctx.prevVersion = 0x0003000C;
    std::string main, prompt;
    bool removalVisible = true;
    int after = 0;
    // Jumps straight to the previous-installation page, reads it, then checks that Next leads to
    // the path page.
    run([&](WizardUser& u) {
      if (!u.waitFor(kDlgWelcome)) return;
      u.jump(kDlgPrevInstall);
      if (!u.waitFor(kDlgPrevInstall) || !u.waitButtons(false, true, false, true)) return;
      main = u.text(kIdPrevMain);
      prompt = u.text(kIdPrompt);
      removalVisible = u.visible(kIdFullRemoval);
      u.press(WizardUser::kNext);
      if (u.waitFor(kDlgPath)) after = u.currentDialog();
      u.press(WizardUser::kCancel);
    });
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(prompt, c.prompt);
    // On an upgrade, as opposed to an uninstall, the full-removal box stays hidden.
    EXPECT_FALSE(removalVisible);
    EXPECT_EQ(after, kDlgPath);
  }
}

// --- path page ----------------------------------------------------------------

TEST_F(Wizard, PathPageShowsThePackageAndTheFirstKnownDirectory) {
  struct Case {
    bool english;
    std::uint32_t cprt;
    const char *install, *prev, *shown, *details, *heading;
  };
  // The directory shown is the first non-empty of `installDir`, `prevInstallDir` and
  // `defaultInstallDir`: case 1 falls back to "C:\Tessaly", case 2 takes "D:\Old\", case 3 prefers
  // "E:\Chosen\"; with `cprtIndex` 1 the support e-mail line is left out of the details.
  const Case cases[] = {
      {true, 0, "", "", "C:\\Tessaly",
       "Version:     2.5\nBuild date:     2026-12-01\nE-mail for tech .support: help@tessaly.example\n",
       "Installation details:"},
      {true, 1, "", "D:\\Old\\", "D:\\Old\\", "Version:     2.5\nBuild date:     2026-12-01\n",
       "Installation details:"},
      {false, 0, "E:\\Chosen\\", "D:\\Old\\", "E:\\Chosen\\",
       "Версия:     2.5\nДата компоновки:     2026-12-01\nE-mail для поддержки:   help@tessaly.example\n",
       "Данные об устанавливаемом ПО:"},
  };
  // `SetUp` clears the context for each case before the fields the page reads are filled in.
  for (const Case& c : cases) {
    SetUp();
    ctx.english = c.english;
    ctx.cprtIndex = c.cprt;
    ctx.packageVersion = 0x00020005;
    ctx.buildTime = "2026-12-01";
    ctx.supportEmail = "help@tessaly.example";
    ctx.defaultInstallDir = "C:\\Tessaly";
    ctx.installDir = c.install;
    ctx.prevInstallDir = c.prev;
    std::string shown, details, heading, prompt, title, browse;
    HFONT detailsFont = nullptr;
    run([&](WizardUser& u) {
      if (!u.waitFor(kDlgWelcome)) return;
      u.jump(kDlgPath);
      if (!u.waitFor(kDlgPath) || !u.waitButtons(false, true, false, true)) return;
      shown = u.text(kIdPath);
      details = u.text(kIdDetails);
      heading = u.text(kIdPathHeading);
      prompt = u.text(kIdPrompt);
      title = u.title();
      browse = u.text(kIdBrowse);
      detailsFont = reinterpret_cast<HFONT>(SendDlgItemMessageA(u.page(), kIdDetails, WM_GETFONT, 0, 0));
      u.press(WizardUser::kCancel);
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(details, c.details);
    EXPECT_EQ(heading, c.heading);
    EXPECT_EQ(prompt, c.english ? "Installation files will be copied to the direcory below. Press "
                                  "[Browse] if you want to change the destination path."
                                : "Файлы, необходимые для работы комплекса будут установлены в "
                                  "каталог, указанный ниже. Если вы хотите устновить ПО в другой "
                                  "каталог, нажмите на кнопку [Browse].");
    EXPECT_EQ(browse, "Browse");
    EXPECT_TRUE(detailsFont != nullptr);
    // The path page sets the title without the version.
    EXPECT_EQ(title, c.english ? "Tessaly Server installation" : "Установка Tessaly Server");
  }
}

// An emptied path edit counts as an unwritable destination: one error box, owned by the path page
// and without caption, then the wizard ends and `installDir` stays empty.
TEST_F(Wizard, AnEmptyPathIsReportedAsWriteProtectedAndEndsTheWizard) {
  for (bool english : {true, false}) {
    SetUp();
    ctx.english = english;
    ctx.defaultInstallDir = "C:\\Tessaly";
    BoxScript& boxes = this->boxes();
    boxes.answer(IDOK);
    HWND page = nullptr;
    run([&](WizardUser& u) {
      if (!u.waitFor(kDlgWelcome)) return;
      u.jump(kDlgPath);
      if (!u.waitFor(kDlgPath)) return;
      page = u.page();
      // Typing an empty string replaces the default directory the page filled in.
      u.type(kIdPath, "");
      u.press(WizardUser::kNext);
    });
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              english ? "Chosen media/path is write protected!\nInstallation will be aborted.."
                      : "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана..");
    EXPECT_EQ(boxes.shown()[0].caption, "");
    EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes.shown()[0].owner, page);
    EXPECT_STREQ(ctx.installDir.c_str(), "");
  }
}

// A box function that throws raises the exception inside the path page's dialog procedure when the
// empty path is rejected.
TEST_F(Wizard, AnExceptionInsideAPageEndsTheWizardAndReachesTheGuard) {
  ctx.defaultInstallDir = "C:\\Tessaly";
  // The page's box throws: the exception starts inside the path page's
  // procedure, below the sheet's own frames.
  guiSetBoxFunction([](HWND, const char*, const char*, UINT) -> int { throw std::runtime_error("box"); });
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgPath);
    if (!u.waitFor(kDlgPath)) return;
    u.type(kIdPath, "");
    u.press(WizardUser::kNext);
  });
  // After the wizard has ended, the first guarded call returns false and a second returns true, so
  // the escaped exception surfaces exactly once.
  EXPECT_FALSE(setupGuarded([] { setupRaiseEscaped(); }));
  EXPECT_TRUE(setupGuarded([] { setupRaiseEscaped(); }));  // reported once
}

// A writable path is accepted: the wizard moves on to the components page, which reads the
// one-section script written here.
TEST_F(Wizard, AWritablePathBecomesTheInstallationDirectory) {
  TempDir dir("wizard-path");
  writeFile(dir.path() + "\\orvnserv.ini", "[ISections]\r\nMain=1\r\n");
  ctx.setupScriptPath = dir.path() + "\\orvnserv.ini";
  int after = 0;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgPath);
    if (!u.waitFor(kDlgPath)) return;
    u.type(kIdPath, (dir.path() + "\\Product").c_str());
    u.press(WizardUser::kNext);
    if (u.waitFor(kDlgComponents)) after = u.currentDialog();
    u.press(WizardUser::kCancel);
  });
  EXPECT_EQ(after, kDlgComponents);
  // The typed path is stored with a trailing backslash added.
  EXPECT_EQ(ctx.installDir.view(), dir.path() + "\\Product\\");
}

// --- components page --------------------------------------------------------

class Components : public Wizard {
 protected:
  // Writes a setup script with an "[Info]" version line ahead of `sections` and points
  // `ctx.setupScriptPath` at it; calling it again overwrites the same file.
  void writeScript(const std::string& sections) {
    script_ = dir_.path() + "\\orvnserv.ini";
    writeFile(script_, "[Info]\r\nVersion=2.5\r\n" + sections);
    ctx.setupScriptPath = script_;
  }
  // One scratch directory per fixture instance; cases inside a test reuse it.
  TempDir dir_{"wizard-components"};
  std::string script_;
};

// Four sections in "[ISections]" order; Main has au=0 and gets no box, the others have au=1 and
// get boxes in that order. "une" and "un" are the English and Russian captions, Tools has neither
// and shows its section name, and Data's snf=0 leaves it unticked on an upgrade.
const char kThreeSections[] =
    "[ISections]\r\nMain=1\r\nDocs=1\r\nData=1\r\nTools=1\r\n"
    "[Sec.Main]\r\nau=0\r\n"
    "[Sec.Docs]\r\nau=1\r\nune=Documentation\r\nun=Документация\r\n"
    "[Sec.Data]\r\nau=1\r\nsnf=0\r\nune=Sample data\r\nun=Примеры данных\r\n"
    "[Sec.Tools]\r\nau=1\r\n";

// The visible state of one component check box, compared whole in the expectations.
struct BoxView {
  bool visible;
  bool ticked;
  std::string text;
  bool operator==(const BoxView&) const = default;
};
// Lets gtest print a failing `BoxView` as, for example, `shown ticked "Tools"`, instead of raw
// bytes.
void PrintTo(const BoxView& b, std::ostream* os) {
  *os << (b.visible ? "shown " : "hidden ") << (b.ticked ? "ticked " : "") << '"' << b.text << '"';
}

// Reads every box listed in `kComponentBoxes`, in order; the expectations treat that list as 16
// boxes.
std::vector<BoxView> componentBoxes(WizardUser& u) {
  std::vector<BoxView> out;
  for (int id : kComponentBoxes) out.push_back({u.visible(id), u.ticked(id), u.text(id)});
  return out;
}

// Runs four cases, with and without an earlier installation and in each language, and checks the
// offered boxes, their captions and ticks, the heading, and that the services box is hidden.
TEST_F(Components, OfferedSectionsGetBoxesInOrderWithTheirDefaults) {
  for (bool prev : {false, true}) {
    for (bool english : {true, false}) {
      SetUp();
      ctx.english = english;
      ctx.prevInstallFound = prev;
      // Written after `SetUp`, because `SetUp` resets `ctx.setupScriptPath`.
      writeScript(kThreeSections);
      std::vector<BoxView> boxes;
      std::string heading;
      bool services = true;
      run([&](WizardUser& u) {
        if (!u.waitFor(kDlgWelcome)) return;
        u.jump(kDlgComponents);
        if (!u.waitFor(kDlgComponents) || !u.waitButtons(true, true, false, true)) return;
        boxes = componentBoxes(u);
        heading = u.text(kIdComponentsHeading);
        services = u.visible(kIdInstallServices);
        u.press(WizardUser::kCancel);
      });
      // Unused boxes must be hidden, unticked and empty; only the first three are filled.
      std::vector<BoxView> want(16, BoxView{false, false, ""});
      want[0] = {true, true, english ? "Documentation" : "Документация"};
      // Only Data, with snf=0, depends on an earlier installation: it starts ticked on a fresh
      // install and unticked on an upgrade.
      want[1] = {true, !prev, english ? "Sample data" : "Примеры данных"};
      want[2] = {true, true, "Tools"};
      EXPECT_EQ(boxes, want) << "previous installation " << prev;
      EXPECT_EQ(heading, english ? "Select components to install:" : "Выберите компоненты для установки:");
      // The setup script lists no services.
      EXPECT_FALSE(services);
    }
  }
}

// Next copies the box ticks into `setupSectionTable`; Back rebuilds the boxes from the script, so
// the user's untick does not survive.
TEST_F(Components, NextTakesTheTicksAndBackRereadsTheSections) {
  writeScript(kThreeSections);
  std::vector<BoxView> afterBack;
  std::vector<int> selectedAtReady;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgComponents);
    if (!u.waitFor(kDlgComponents)) return;
    // The first box is Documentation, because Main has no box.
    u.click(kComponentBoxes[0]);  // no documentation
    u.press(WizardUser::kNext);
    if (!u.waitFor(kDlgReady) || !u.waitButtons(true, true, false, true)) return;
    // Read while the ready page is up, after Next has stored the ticks.
    for (const SectionRecord& s : setupSectionTable()) selectedAtReady.push_back(s.selected);
    u.press(WizardUser::kBack);
    if (!u.waitFor(kDlgComponents)) return;
    afterBack = componentBoxes(u);
    u.press(WizardUser::kCancel);
  });
  // Main (always), Docs (unticked), Data, Tools, and the table's end.
  EXPECT_EQ(selectedAtReady, (std::vector<int>{1, 0, 1, 1, 0}));
  ASSERT_EQ(afterBack.size(), 16u);
  // Back on the page, Documentation is ticked again from its script default.
  EXPECT_EQ(afterBack[0], (BoxView{true, true, "Documentation"}));
  EXPECT_FALSE(ctx.installServices);
}

// Main has au=0 and Data has no "[Sec.Data]" section, so no box is offered, yet Next still leads
// to the ready page and every named section stays selected.
TEST_F(Components, AScriptWithoutSelectableSectionsShowsAnEmptyPage) {
  writeScript("[ISections]\r\nMain=1\r\nData=1\r\n[Sec.Main]\r\nau=0\r\n");
  std::vector<BoxView> boxes;
  bool services = true;
  int after = 0;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgComponents);
    if (!u.waitFor(kDlgComponents)) return;
    boxes = componentBoxes(u);
    services = u.visible(kIdInstallServices);
    u.press(WizardUser::kNext);
    if (u.waitFor(kDlgReady)) after = u.currentDialog();
    u.press(WizardUser::kCancel);
  });
  EXPECT_EQ(boxes, std::vector<BoxView>(16, BoxView{false, false, ""}));
  EXPECT_FALSE(services);
  EXPECT_EQ(after, kDlgReady);
  EXPECT_FALSE(ctx.installServices);
  for (const SectionRecord& s : setupSectionTable())
    if (!s.name.empty()) EXPECT_EQ(s.selected, 1) << s.name.c_str();
}

// 18 selectable sections but only 16 boxes: S1 to S16 get boxes, while S17 and S18 get none and
// keep their script defaults.
TEST_F(Components, ASeventeenthOfferedSectionKeepsItsDefault) {
  std::string sections = "[ISections]\r\n";
  std::string keys;
  // Every section has au=1; only S18 has snf=0.
  for (int i = 1; i <= 18; ++i) {
    sections += "S" + std::to_string(i) + "=1\r\n";
    keys += "[Sec.S" + std::to_string(i) + "]\r\nau=1\r\nsnf=" + (i == 18 ? "0" : "1") + "\r\n";
  }
  writeScript(sections + keys);
  ctx.prevInstallFound = true;  // S18 starts unticked
  std::vector<BoxView> boxes;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgComponents);
    if (!u.waitFor(kDlgComponents)) return;
    boxes = componentBoxes(u);
    u.press(WizardUser::kNext);
    u.waitFor(kDlgReady);
    u.press(WizardUser::kCancel);
  });
  ASSERT_EQ(boxes.size(), 16u);
  // Box captions fall back to section names, since no section has "une" or "un".
  for (int i = 0; i < 16; ++i) EXPECT_EQ(boxes[i], (BoxView{true, true, "S" + std::to_string(i + 1)}));
  const auto& table = setupSectionTable();
  ASSERT_GE(table.size(), 18u);
  // A section beyond the last box has check box id 0.
  EXPECT_EQ(table[16].checkBoxId, 0);
  EXPECT_EQ(table[16].selected, 1);  // S17: ticked by default
  EXPECT_EQ(table[17].selected, 0);  // S18: unticked by default on an upgrade
}

// --- ready page -------------------------------------------------------------

TEST_F(Wizard, AFailedInstallationEndsTheWizardWithNothingToRun) {
  for (bool english : {true, false}) {
    SetUp();
    ctx.english = english;
    // A finish action is set so the test can check that a failed installation leaves it unticked.
    ctx.finishActions[0].caption = "Read me";
    ctx.finishActions[0].command = "R*1readme.txt";
    BoxScript& boxes = this->boxes();
    // The answers are used in order: first the install sequence's error box, then the abort
    // message.
    boxes.answer(IDOK);  // the install sequence: no setup script
    boxes.answer(IDOK);  // the abort message
    // The page while the sequence runs, as its first message finds it.
    struct During {
      std::string headline = "?", status = "?";
      bool readyIcon = true, busyIcon = false;
      HWND statusText = nullptr, progressBar = nullptr;
    } during;
    // Runs before the first box is answered, while the install sequence is running, and records
    // the ready page through `ctx.ownerWindow`.
    boxes.beforeNextAnswer([&] {
      HWND page = ctx.ownerWindow;
      char buf[256] = {};
      GetDlgItemTextA(page, kIdReadyHeadline, buf, sizeof buf);
      during.headline = buf;
      GetDlgItemTextA(page, kIdReadyPrompt, buf, sizeof buf);
      during.status = buf;
      during.readyIcon = IsWindowVisible(GetDlgItem(page, kIdReadyIcon)) != FALSE;
      during.busyIcon = IsWindowVisible(GetDlgItem(page, kIdBusyIcon)) != FALSE;
      // Records a handle only if `ctx` points at this page's own control, so the checks below show
      // that `statusText` and `progressBar` were wired to the ready page during the run.
      during.statusText = ctx.statusText == GetDlgItem(page, kIdReadyPrompt) ? ctx.statusText : nullptr;
      during.progressBar = ctx.progressBar == GetDlgItem(page, kIdProgress) ? ctx.progressBar : nullptr;
    });
    std::string headline, prompt;
    run([&](WizardUser& u) {
      if (!u.waitFor(kDlgWelcome)) return;
      u.jump(kDlgReady);
      if (!u.waitFor(kDlgReady) || !u.waitButtons(true, true, false, true)) return;
      headline = u.text(kIdReadyHeadline);
      prompt = u.text(kIdReadyPrompt);
      u.press(WizardUser::kNext);
    });
    EXPECT_EQ(headline, english ? "Everything is ready for installation of Tessaly Server"
                                : "Все готово к установке Tessaly Server");
    EXPECT_EQ(prompt, english ? "Press [>] to proceed or [Cancel] to quit."
                              : "Для продолжения инсталляции  нажмите [>], для отказа  [Cancel/Отмена].");
    EXPECT_EQ(during.headline, english ? "Installation in progress!" : "Внимание, идет установка!");
    EXPECT_EQ(during.status, "");
    EXPECT_FALSE(during.readyIcon);
    EXPECT_TRUE(during.busyIcon);
    EXPECT_TRUE(during.statusText != nullptr);
    EXPECT_TRUE(during.progressBar != nullptr);
    // The sequence's error text is the same in both languages; only the abort message is
    // translated.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, "FATAL ERROR: No orvnserv.ini file in archive!\n");
    EXPECT_EQ(boxes.shown()[1].text, english ? "Installation will be aborted" : "Установка ПО будет прервана!");
    EXPECT_EQ(boxes.shown()[1].caption, "");
    EXPECT_EQ(boxes.shown()[1].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ctx.finishActions[0].ticked, 0);
    // Both control handles are cleared once the wizard has ended.
    EXPECT_EQ(ctx.statusText, nullptr);
    EXPECT_EQ(ctx.progressBar, nullptr);
  }
}

// --- finish page ------------------------------------------------------------

TEST_F(Wizard, FinishPageOffersTheActionsAndTakesTheTicks) {
  struct Case {
    bool nt;
    std::vector<bool> shown;  // boxes 1051 to 1058
  };
  const Case cases[] = {
      {true, {true, true, false, true, true, false, false, false}},
      {false, {true, false, false, true, false, false, false, false}},  // no services to start
  };
  for (const Case& c : cases) {
    for (bool english : {true, false}) {
      SetUp();
      ctx.english = english;
      ctx.isNT = c.nt;
      // Five actions: in these cases an empty caption hides its box, and the commands beginning
      // with S or s are shown only when `isNT` is set; boxes 5 to 7 have no action.
      const char* actions[][2] = {{"Read me", "R*1readme.txt"}, {"Start the server", "Smain"}, {"", "Rnothing"},
                                  {"Open the folder", "r*1"}, {"Start the driver", "sdrv"}};
      // The three remaining `finishActions` stay as `SetUp` left them.
      for (int n = 0; n < 5; ++n) {
        ctx.finishActions[n].caption = actions[n][0];
        ctx.finishActions[n].command = actions[n][1];
      }
      std::vector<bool> shown, ticked;
      std::string title, label;
      bool labelShown = false;
      run([&](WizardUser& u) {
        if (!u.waitFor(kDlgWelcome)) return;
        u.jump(kDlgFinish);
        if (!u.waitFor(kDlgFinish) || !u.waitButtons(false, false, true, false)) return;
        for (int n = 0; n < kFinishBoxes; ++n) {
          shown.push_back(u.visible(kIdFinishBox0 + n));
          ticked.push_back(u.ticked(kIdFinishBox0 + n));
        }
        title = u.text(kIdTitle);
        label = u.text(kIdFinishLabel);
        labelShown = u.visible(kIdFinishLabel);
        // Ticks the fourth box ("Open the folder"), which Finish must copy into
        // `finishActions[3]`.
        u.click(kIdFinishBox0 + 3);
        u.press(WizardUser::kFinish);
      });
      // Every shown box starts unticked.
      EXPECT_EQ(shown, c.shown);
      EXPECT_EQ(ticked, std::vector<bool>(8, false));
      EXPECT_TRUE(labelShown);
      EXPECT_EQ(title, english ? "Installation finished succesfully!" : "Установка завершена!");
      EXPECT_EQ(label, english ? "Select actions to execute after quitting setup program."
                               : "Выберите действия по окончании установки:");
      // Only the clicked action is ticked after Finish; a hidden box stays 0.
      const int want[] = {0, 0, 0, 1, 0, 0, 0, 0};
      for (int n = 0; n < 8; ++n) EXPECT_EQ(ctx.finishActions[n].ticked, want[n]) << n;
      // The wizard clears the owner window when it ends.
      EXPECT_EQ(ctx.ownerWindow, nullptr);
    }
  }
}

// With every action caption left empty by `SetUp`, the label above the action boxes is hidden.
TEST_F(Wizard, FinishPageWithoutActionsShowsNoLabel) {
  bool labelShown = true;
  run([&](WizardUser& u) {
    if (!u.waitFor(kDlgWelcome)) return;
    u.jump(kDlgFinish);
    if (!u.waitFor(kDlgFinish) || !u.waitButtons(false, false, true, false)) return;
    labelShown = u.visible(kIdFinishLabel);
    u.press(WizardUser::kFinish);
  });
  EXPECT_FALSE(labelShown);
}

// --- the artwork ------------------------------------------------------------

TEST_F(Wizard, PicturesHaveTheirSizesAndDepths) {
  struct Case {
    const char* name;
    int width, height, bits;
  };
  // Resources looked up by id or by name, with the width, height and colour depth each must have.
  const Case cases[] = {
      {MAKEINTRESOURCEA(147), 344, 180, 8}, {MAKEINTRESOURCEA(148), 344, 100, 8},
      {"FOPENED", 18, 18, 8},              {"FCLOSED", 18, 18, 8},
      {"DR_UNK", 16, 18, 4},               {"DR_NRD", 16, 18, 4},
      {"DR_REM", 16, 18, 4},               {"DR_HDD", 16, 18, 4},
      {"DR_NET", 16, 18, 4},               {"DR_CDR", 16, 18, 4},
      {"DR_RAM", 16, 18, 4},
  };
  for (const Case& c : cases) {
    UniqueBitmap b(static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), c.name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_TRUE(b);
    BITMAP info{};
    GetObjectA(b.get(), sizeof info, &info);
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    EXPECT_EQ(info.bmBitsPixel, c.bits);
  }
  // Both icon resources must load from the test program.
  for (int icon : {125, 127}) EXPECT_TRUE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon)) != nullptr);
}

}  // namespace
