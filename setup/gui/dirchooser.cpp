/*
 * Shows a modal dialog for picking a directory on a local drive or on a server's administrative
 * shares. guiChooseDirectory fills a DirChooser on its own stack and passes its address to the
 * dialog. chooserInit stores that address in the window's user data, and every later handler
 * fetches it through chooserOf. The drive combo and the directory list are owner-drawn: fillDrives
 * and fillDirs put the path strings into them and tag each item, and drawItem uses those tags to
 * pick a picture. OK accepts only a name that guiIsValidDirectoryName passes, and the caller's
 * buffer is changed only after that confirmation.
 */
#include "gui/dirchooser.h"

#include <windows.h>
#include <winnetwk.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/sysdll.h"
#include "base/text.h"
#include "base/box.h"
#include "archive/pkf_names.h"
#include "base/guard.h"

namespace {

// GetDriveType gives the values 0 to 6, and a drive of type t is flag bit 1 << t.
constexpr int kDriveTypes = 7;
constexpr int kItemHeight = 18;
constexpr int kFolderSize = 18;  // the folder pictures are 18 × 18
constexpr char kNoTitle[] = "Choose directory";
// Pictures, one per drive type in GetDriveType order, and the two folders.
constexpr const char* kDrivePictures[kDriveTypes] = {"DR_UNK", "DR_NRD", "DR_REM", "DR_HDD",
                                                     "DR_NET", "DR_CDR", "DR_RAM"};

// The record the dialog works on; it lives on the caller's stack while the
// dialog is shown.
struct DirChooser {
  // 0 until OK accepts a name, then 1.
  std::int32_t result = 0;
  std::int32_t onServer = 0;  // the starting path began with two backslashes
  // Loaded by chooserInit and released at WM_DESTROY.
  UniqueBitmap openFolder;
  UniqueBitmap closedFolder;
  HINSTANCE instance = nullptr;
  UniqueBitmap driveBitmaps[kDriveTypes];
  FixedText<520> path;    // in: the starting path; out: the chosen directory
  FixedText<260> server;  // "\\server\" when onServer
  // The drive-type bits offered; on a server only kDriveFixed remains.
  std::int32_t flags = 0;
  FixedText<128> title;
  FixedText<128> prompt;
};

// This is null until WM_INITDIALOG has stored the record, so callers check the result.
DirChooser* chooserOf(HWND dlg) {
  return reinterpret_cast<DirChooser*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The position just after the backslash that ends the server name of a path
// beginning with two backslashes; npos when there is none.
std::size_t afterServer(std::string_view path) {
  const std::size_t slash = path.find('\\', 2);
  return slash == std::string_view::npos ? slash : slash + 1;
}

// A drive root ("c:", "c:\") or a share root ("\\pc\c$", "\\pc\c$\") exists
// when there is anything below it.
bool rootHasEntries(std::string_view root) {
  FixedText<530> pattern(root);
  pattern.append(root.back() == '\\' ? "*.*" : "\\*.*");
  WIN32_FIND_DATAA found;
  UniqueFind find(FindFirstFileA(pattern.c_str(), &found));
  return static_cast<bool>(find);
}

bool isAdminShareRoot(std::string_view path) {
  // For "\\pc\c$" the share starts at 5 and "c$" is a letter and '$'; share 3 means an empty
  // server name, as in "\\\".
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
  const std::size_t share = afterServer(path);
  if (share == std::string_view::npos || share == 3) return false;
  std::string_view rest = path.substr(share);
  if (rest.size() == 3 && rest[2] == '\\') rest.remove_suffix(1);
  return rest.size() == 2 && isAsciiLetter(rest[0]) && rest[1] == '$';
}

FixedText<520> dialogText(HWND dlg, int id) {
  FixedText<520> text;
  GetDlgItemTextA(dlg, id, text.data(), static_cast<int>(text.capacity));
  text.seal();
  return text;
}

// When an item's text would not fit, the result stays empty.
FixedText<520> listText(HWND list, int index) {
  FixedText<520> text;
  if (SendMessageA(list, LB_GETTEXTLEN, index, 0) < static_cast<LRESULT>(text.capacity))
    SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text;
}

FixedText<520> comboText(HWND combo, int index) {
  FixedText<520> text;
  if (SendMessageA(combo, CB_GETLBTEXTLEN, index, 0) < static_cast<LRESULT>(text.capacity))
    SendMessageA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text;
}

// The item data is set only when the add succeeded, since a negative index is an error.
int addItem(HWND control, UINT add, UINT setData, const char* text, LPARAM data) {
  const auto index = static_cast<int>(SendMessageA(control, add, 0, reinterpret_cast<LPARAM>(text)));
  if (index >= 0) SendMessageA(control, setData, index, data);
  return index;
}

// Drive list: the local drives of the types asked for, or the server's
// administrative shares; then the entry of `current` is selected.
void fillDrives(HWND dlg, const DirChooser& c, const char* current) {
  HWND combo = GetDlgItem(dlg, kIdChooserDrives);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  std::string_view from(current);
  FixedText<520> select;
  if (c.onServer) {
    // Each share from C$ to R$ that has any entries is listed and tagged as a fixed drive, so it
    // gets the disk picture.
    for (char letter = 'C'; letter <= 'R'; ++letter) {
      FixedText<270> share;
      share.format("%s%c$", c.server.c_str(), letter);
      if (guiDirectoryExists(share.c_str())) addItem(combo, CB_ADDSTRING, CB_SETITEMDATA, share.c_str(), kDriveFixed);
    }
    // The share the path is on: everything before the backslash that ends
    // the share name.
    const std::size_t share = from.size() > 2 ? afterServer(from) : std::string_view::npos;
    const std::size_t end = share == std::string_view::npos ? share : from.find('\\', share);
    select = from.substr(0, end);
  } else {
    char roots[512];
    const DWORD n = GetLogicalDriveStringsA(sizeof roots, roots);
    // The roots come as a list of strings that ends in an empty one; a result larger than the
    // buffer means the list did not fit, and then nothing is listed.
    if (n == 0 || n > sizeof roots) return;
    for (const char* root : PkfNames(roots)) {
      const UINT type = GetDriveTypeA(root);
      if (type >= kDriveTypes || !(c.flags & (1 << type))) continue;
      // Drives are shown in lower case, and the item data 1 << type later picks the picture.
      const char letter = root[0] >= 'A' && root[0] <= 'Z' ? static_cast<char>(root[0] - 'A' + 'a') : root[0];
      const char drive[] = {letter, ':', '\0'};
      addItem(combo, CB_ADDSTRING, CB_SETITEMDATA, drive, 1 << type);
    }
    // The path's first letter is matched by CB_FINDSTRING as a case-insensitive prefix, so "d:\x"
    // selects "d:".
    select = from.substr(0, from.empty() ? 0 : 1);
  }
  LRESULT index = SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(select.c_str()));
  // When nothing matches, the first drive is selected.
  if (index == CB_ERR) index = 0;
  SendMessageA(combo, CB_SETCURSEL, index, 0);
}

// Directory list: the chain of existing parents of `path`, the last of them
// selected, then its subdirectories.
void fillDirs(HWND dlg, const char* path) {
  HWND list = GetDlgItem(dlg, kIdChooserDirs);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  FixedText<520> copy(path);
  std::string_view p = copy.view();
  while (!p.empty() && (p.back() == ' ' || p.back() == '\\')) p.remove_suffix(1);

  std::size_t start = 0;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    // On a server the search starts after "\\pc\", so the first entry is the share itself.
    start = afterServer(p);
    if (start == std::string_view::npos) return;
  }
  FixedText<520> last;
  int lastIndex = -1;
  // Each prefix up to the next backslash is listed while it exists: "c:\a\b" gives "c:", "c:\a",
  // "c:\a\b", and the chain stops at the first missing one.
  for (;;) {
    const std::size_t slash = p.find('\\', start);
    const FixedText<520> prefix(p.substr(0, slash));
    if (!guiDirectoryExists(prefix.c_str())) break;
    // Data 0 marks a chain entry, which is drawn with the open folder.
    lastIndex = addItem(list, LB_ADDSTRING, LB_SETITEMDATA, prefix.c_str(), 0);
    last = prefix;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // When not even the first prefix exists, the list stays empty.
  if (lastIndex < 0) return;
  SendMessageA(list, LB_SETCURSEL, lastIndex, 0);

  FixedText<530> pattern;
  pattern.format("%s\\*.*", last.c_str());
  fsForEachEntry(pattern.c_str(), [&](const WIN32_FIND_DATAA& found) {
    // Names that begin with '.' are left out, among them "." and "..".
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.') return true;
    FixedText<520> sub;
    sub.format("%s\\%s", last.c_str(), found.cFileName);
    addItem(list, LB_ADDSTRING, LB_SETITEMDATA, sub.c_str(), 1);
    return true;
  });
}

void setPath(HWND dlg, const char* path) {
  // A path of three characters or less, such as "x:\", is shown in the edit field only when it
  // exists.
  const bool show = std::strlen(path) > 3 || guiDirectoryExists(path);
  SetDlgItemTextA(dlg, kIdChooserPath, show ? path : "");
  fillDirs(dlg, path);
}

// Draws `picture` with its white pixels left out, through a monochrome mask
// made from them.
void drawTransparent(HDC dc, HBITMAP picture, int x, int y) {
  if (!picture) return;
  BITMAP info{};
  GetObjectA(picture, sizeof info, &info);
  const int w = info.bmWidth;
  const int h = info.bmHeight;
  UniqueMemoryDc pictureDc(CreateCompatibleDC(dc));
  UniqueMemoryDc maskDc(CreateCompatibleDC(dc));
  UniqueBitmap mask(CreateBitmap(w, h, 1, 1, nullptr));
  if (!pictureDc || !maskDc || !mask) return;
  Selection onPicture(pictureDc.get(), picture);
  Selection onMask(maskDc.get(), mask.get());
  SetBkColor(pictureDc.get(), RGB(255, 255, 255));
  // Copying colour into a one-bit bitmap with white as the background gives 1 wherever the picture
  // is white.
  BitBlt(maskDc.get(), 0, 0, w, h, pictureDc.get(), 0, 0, SRCCOPY);  // white → 1

  const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  // XOR the picture, AND the mask (white pixels keep the background, the others go black), then
  // XOR again: the background comes back under white, and the picture shows everywhere else.
  BitBlt(dc, x, y, w, h, pictureDc.get(), 0, 0, SRCINVERT);
  BitBlt(dc, x, y, w, h, maskDc.get(), 0, 0, SRCAND);  // background kept under white
  BitBlt(dc, x, y, w, h, pictureDc.get(), 0, 0, SRCINVERT);
  // The colours of the item's DC are restored for the text that follows.
  SetTextColor(dc, text);
  SetBkColor(dc, back);
}

// Any value that is not one of the seven single bits falls back to the first picture.
int pictureIndex(ULONG_PTR bit) {
  for (int i = 0; i < kDriveTypes; ++i)
    if (bit == (1u << i)) return i;
  return 0;
}

void drawItem(HWND dlg, const DRAWITEMSTRUCT& item) {
  // An empty list (item -1) and a change of focus alone draw nothing.
  if (item.itemID == static_cast<UINT>(-1) || item.itemAction == ODA_FOCUS) return;
  const DirChooser* c = chooserOf(dlg);
  if (!c) return;
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  const int fontHeight = metrics.tmHeight;
  // This centres the text vertically in the 18-pixel item.
  const int textY = (item.rcItem.top + item.rcItem.bottom - fontHeight) / 2;
  const int left = item.rcItem.left;

  if (item.CtlID == kIdChooserDrives) {
    const FixedText<520> text = comboText(item.hwndItem, static_cast<int>(item.itemID));
    drawTransparent(dc, c->driveBitmaps[pictureIndex(item.itemData)].get(), left + 1, item.rcItem.top);
    TextOutA(dc, left + 1 + fontHeight + 16, textY, text.c_str(), static_cast<int>(text.size()));
    return;
  }
  const FixedText<520> full = listText(item.hwndItem, static_cast<int>(item.itemID));
  const std::string_view path = full.view();
  int depth = 0;
  // The indent comes from counting backslashes: "c:\a\b" has depth 2, is drawn 8 pixels further
  // right and shows "b".
  for (char ch : path) depth += ch == '\\';
  FixedText<520> shown;
  if (depth == 0) {
    // A drive entry such as "c:" is shown as "c:\".
    shown = path;
    shown.append("\\");
  } else {
    shown = path.substr(path.rfind('\\') + 1);
  }
  const int x = left + 1 + 4 * depth;
  drawTransparent(dc, (item.itemData == 1 ? c->closedFolder : c->openFolder).get(), x,
                  item.rcItem.top);
  TextOutA(dc, x + fontHeight / 3 + kFolderSize, textY, shown.c_str(), static_cast<int>(shown.size()));
}

void chooserInit(HWND dlg, DirChooser& c) {
  // The record is stored before anything can be drawn, so drawItem finds the pictures.
  SetWindowLongPtrA(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
  SetWindowTextA(dlg, c.title.empty() ? kNoTitle : c.title.c_str());
  SetDlgItemTextA(dlg, IDCANCEL, tr("Cancel", "Отмена"));
  SetDlgItemTextA(dlg, kIdChooserDirsLabel, tr("Directories:", "Каталоги:"));
  SetDlgItemTextA(dlg, kIdChooserDrivesLabel, tr("Drives:", "Диски:"));
  SetDlgItemTextA(dlg, kIdChooserNetwork, tr("Network", "Сеть"));
  SetDlgItemTextA(dlg, kIdChooserPrompt, c.prompt.c_str());
  c.openFolder.reset(LoadBitmapA(c.instance, "FOPENED"));
  c.closedFolder.reset(LoadBitmapA(c.instance, "FCLOSED"));
  for (int i = 0; i < kDriveTypes; ++i) c.driveBitmaps[i].reset(LoadBitmapA(c.instance, kDrivePictures[i]));
  // The Network button is shown only when remote drives are offered.
  ShowWindow(GetDlgItem(dlg, kIdChooserNetwork), (c.flags & kDriveRemote) ? SW_SHOW : SW_HIDE);
  fillDrives(dlg, c, c.path.c_str());
  setPath(dlg, c.path.c_str());
  SetFocus(GetDlgItem(dlg, kIdChooserDirs));
}

void chooserOk(HWND dlg, DirChooser& c) {
  const FixedText<520> text = dialogText(dlg, kIdChooserPath);
  if (!guiIsValidDirectoryName(text.c_str())) {
    // The name is cut to a FixedText<211> so that the notice still fits in the 260-byte message;
    // the dialog stays open.
    FixedText<211> cut(text.view());
    FixedText<260> message(cut.view());
    message.append(ctx.english ? "\n- bad directory name!" : "\n- недопустимое имя каталога!");
    // The attention caption of the chosen language: a Russian caption in
    // code page 1251 would be unreadable where the system's code page is
    // another.
    guiShowBox(dlg, message.c_str(), guiAttentionCaption(), MB_ICONERROR);
    return;
  }
  c.path = text;
  c.result = 1;
  EndDialog(dlg, 1);
}

void chooserCommand(HWND dlg, DirChooser& c, int id, int code) {
  switch (id) {
    case kIdChooserDirs: {
      HWND list = GetDlgItem(dlg, kIdChooserDirs);
      const auto index = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
      if (index < 0) return;
      FixedText<520> text = listText(list, index);
      if (code == LBN_SELCHANGE) {
        // A bare drive "c:" appears in the edit field as "c:\".
        if (text.size() <= 2) text.append("\\");
        SetDlgItemTextA(dlg, kIdChooserPath, text.c_str());
      } else if (code == LBN_DBLCLK) {
        // A double click makes the chosen directory the end of the chain and lists its
        // subdirectories.
        fillDirs(dlg, text.c_str());
      }
      return;
    }
    case kIdChooserDrives: {
      if (code != CBN_SELCHANGE) return;
      HWND combo = GetDlgItem(dlg, kIdChooserDrives);
      const auto index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
      if (index < 0) return;
      FixedText<520> text = comboText(combo, index);
      if (text.empty()) return;
      text.append("\\");
      setPath(dlg, text.c_str());
      return;
    }
    case kIdChooserNetwork:
      // After a successful connection dialog, the drive list is rebuilt for the path in the edit
      // field.
      if (code == BN_CLICKED && sysWNetConnectionDialog(dlg, RESOURCETYPE_DISK) == NO_ERROR)
        fillDrives(dlg, c, dialogText(dlg, kIdChooserPath).c_str());
      return;
    case IDOK:
      chooserOk(dlg, c);
      return;
    case IDCANCEL:
      EndDialog(dlg, 0);
      return;
  }
}

INT_PTR chooserMessages(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      chooserInit(dlg, *reinterpret_cast<DirChooser*>(lp));
      // FALSE, because chooserInit has already set the focus.
      return FALSE;  // the focus is on the directory list
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = kItemHeight;
      return TRUE;
    case WM_DRAWITEM:
      drawItem(dlg, *reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_COMMAND:
      if (DirChooser* c = chooserOf(dlg)) chooserCommand(dlg, *c, LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_DESTROY:
      // The bitmaps are released here, while the caller's record still exists.
      if (DirChooser* c = chooserOf(dlg)) {
        c->openFolder.reset();
        c->closedFolder.reset();
        for (auto& picture : c->driveBitmaps) picture.reset();
      }
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK chooserProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Each message passes through setupBoundary, with FALSE as its fallback value.
  return setupBoundary<INT_PTR>(FALSE, [&] { return chooserMessages(dlg, msg, wp, lp); });
}

// The characters a directory name may hold after "X:\", besides letters of
// the national code page.
bool isAllowedNameChar(unsigned char ch) {
  // Bytes above 127 are accepted only when the system treats them as letters.
  if (ch > 127) return IsCharAlphaA(static_cast<CHAR>(ch)) != 0;
  if (isAsciiLetter(static_cast<char>(ch)) || (ch >= '0' && ch <= '9')) return true;
  // The backslash is in the set, so nested directories pass; '\0' is excluded because strchr would
  // find the terminator.
  return std::strchr(" #$%&'()+,-.;=@[\\]^_`{}~", ch) != nullptr && ch != '\0';
}

}  // namespace

bool guiDirectoryExists(const char* path) {
  const std::string_view p(path ? path : "");
  if (p.empty()) return false;
  // "c:" and "c:\" have no entry of their own to find, so a root is judged by its contents, as is
  // a share root.
  if (p.size() >= 2 && p.size() <= 3 && p[1] == ':') return rootHasEntries(p);
  if (isAdminShareRoot(p)) return rootHasEntries(p);
  WIN32_FIND_DATAA found;
  UniqueFind find(FindFirstFileA(path, &found));
  return find && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool guiIsValidDirectoryName(const char* name) {
  const std::string_view n(name ? name : "");
  // Three characters or fewer are refused, and that includes a bare root such as "c:\".
  if (n.size() <= 3) return false;
  // A server path passes unless it starts with three backslashes; its characters are not checked.
  if (n[0] == '\\' && n[1] == '\\') return n[2] != '\\';
  if (!isAsciiLetter(n[0]) || n[1] != ':' || n[2] != '\\') return false;
  for (std::size_t i = 3; i < n.size(); ++i)
    if (!isAllowedNameChar(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

int guiChooseDirectory(HINSTANCE instance, HWND owner, int flags, char* path, const char* title,
                       const char* prompt) {
  DirChooser c;
  c.instance = instance;
  c.path = path ? path : "";
  const std::string_view start = c.path.view();
  if (start.size() >= 2 && start[0] == '\\' && start[1] == '\\') {
    c.onServer = 1;
    // The server part is "\\pc\", taken from at most the first 259 characters; without a backslash
    // after the name, the whole start is used.
    const std::string_view head = start.substr(0, 259);
    const std::size_t end = afterServer(head);
    c.server = head.substr(0, end);
  }
  // With no drive bit given, all seven types are offered.
  c.flags = (flags & kDriveAll) ? flags : (flags | kDriveAll);
  if (c.onServer) c.flags &= kDriveFixed;
  c.title = title ? title : "";
  c.prompt = prompt ? prompt : "";
  DialogBoxParamA(instance, MAKEINTRESOURCEA(kDlgChooseDirectory), owner, chooserProc,
                  reinterpret_cast<LPARAM>(&c));
  // The path is copied back only after a confirmation, and at most 520 bytes of it.
  if (c.result == 1 && path) lstrcpynA(path, c.path.c_str(), static_cast<int>(c.path.capacity));
  return c.result;
}
