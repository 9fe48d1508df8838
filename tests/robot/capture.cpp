/*
 * Describes a top-level window as the robot sees it and reads a message box's icon from the
 * screen. capture reads the window's class, caption, styles and rectangles, matches dialog-class
 * windows against the Templates to get base units, and walks the child windows with controls_of,
 * descending only into visible child dialogs. The collected controls then decide the kind (message
 * box, sheet, dialog or window), and Snapshot::to_json renders the result. save_picture and
 * message_box_icon grab screen pixels only while the window is uncovered, raising it between
 * attempts; message_box_icon then compares the pixels with the four system icons drawn on the same
 * background.
 */
#include "capture.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "png.hpp"
#include "win.hpp"

namespace robot {

namespace {

// Id of a message box's text label: looks_like_message_box requires a Static with it, and capture
// copies its text into Snapshot::text.
constexpr int kMessageBoxTextId = 0xFFFF;
// The icon of a message box: 0x440 under Wine, 0x14 under Windows.
constexpr int kMessageBoxIconIds[] = {0x440, 0x14};
// A dialog with a tab control of this id counts as a property sheet in looks_like_sheet.
constexpr int kTabControlId = 0x3020;

// Always zero-padded to eight hex digits, so 1 prints as "0x00000001".
std::string hex(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(v));
  return buf;
}

// Gives [x, y, width, height]; left 10, top 20, right 110, bottom 45 gives [10, 20, 100, 25].
Json rect_json(const RECT& r) {
  return Json(Json::Array{r.left, r.top, r.right - r.left, r.bottom - r.top});
}

// The dialog manager turns position and size into pixels each on its own
// (MulDiv), so they come back each on its own.
RECT du_rect(const RECT& px, SIZE base) {
  // Converting the right and bottom edges and subtracting could round one unit differently, so the
  // sizes are converted separately and added to the origin; horizontal values pass 4 and vertical
  // ones 8.
  int x = to_du(px.left, base.cx, 4), y = to_du(px.top, base.cy, 8);
  return {x, y, x + to_du(px.right - px.left, base.cx, 4),
          y + to_du(px.bottom - px.top, base.cy, 8)};
}

// The system dialog class, shared by top-level dialogs and child dialogs such as sheet pages, so
// the kind is told apart by the controls.
bool is_dialog_class(const std::wstring& cls) { return cls == L"#32770"; }

// The items of a list box or combo box, with their data and the selection.
void read_items(Control& k) {
  const bool combo = k.is_combo();
  auto count = send(k.hwnd, combo ? CB_GETCOUNT : LB_GETCOUNT);
  // A failed count or a negative one (LB_ERR / CB_ERR) leaves items empty and selected at -1.
  if (!count.ok || count.value < 0) return;
  for (LRESULT i = 0; i < count.value; ++i) {
    auto len = send(k.hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i);
    std::wstring text;
    // Failed length queries, empty items and texts of 4096 or more characters give an empty
    // string, keeping items aligned with indexes; the buffer has room for the terminating null.
    if (len.ok && len.value > 0 && len.value < 4096) {
      std::vector<wchar_t> buf(static_cast<size_t>(len.value) + 1);
      auto got = send(k.hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, i,
                      reinterpret_cast<LPARAM>(buf.data()));
      if (got.ok && got.value > 0) text.assign(buf.data(), static_cast<size_t>(got.value));
    }
    k.items.push_back(std::move(text));
    auto data = send(k.hwnd, combo ? CB_GETITEMDATA : LB_GETITEMDATA, i);
    // A failed data query records 0, so item_data stays the same length as items.
    k.item_data.push_back(data.ok ? static_cast<long long>(data.value) : 0);
  }
  auto sel = send(k.hwnd, combo ? CB_GETCURSEL : LB_GETCURSEL);
  if (sel.ok) k.selected = static_cast<int>(sel.value);
}

// Controls of a window (or of a child dialog), depth first into child dialogs.
std::vector<Control> controls_of(HWND parent, std::optional<SIZE> base, Templates& templates) {
  std::vector<Control> out;
  // Siblings in Z order; children of ordinary controls are not visited, only those of dialog-class
  // children.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    Control k;
    k.hwnd = c;
    // Masked to 16 bits as WM_COMMAND carries it; Snapshot::find masks the id it is asked for the
    // same way.
    k.id = GetDlgCtrlID(c) & 0xFFFF;
    k.cls = class_name(c);
    k.style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    k.exstyle = static_cast<DWORD>(GetWindowLongW(c, GWL_EXSTYLE));
    k.visible = IsWindowVisible(c);
    k.enabled = IsWindowEnabled(c);
    RECT r;
    GetWindowRect(c, &r);
    // Passing 2 points maps both corners, making the screen rectangle relative to the parent's
    // client area.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    k.px = r;
    // Dialog units only when the parent matched a template and gave a base; otherwise du stays
    // empty.
    if (base) k.du = du_rect(r, *base);
    k.text = window_text(c);
    if (k.is_button_like()) {
      DWORD type = k.style & BS_TYPEMASK;
      // Only check boxes, three-state buttons and radio buttons are asked for BM_GETCHECK; other
      // buttons keep checked at -1, which control_json leaves out.
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
          type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto got = send(c, BM_GETCHECK);
        if (got.ok) k.checked = static_cast<int>(got.value);
      }
    }
    if (k.is_list()) read_items(k);
    // Hidden child dialogs, such as a sheet's other pages, get no template id and no children.
    if (is_dialog_class(k.cls) && k.visible) {
      auto m = templates.match(c);
      k.template_id = m.id;
      k.children = controls_of(c, m.base, templates);
    }
    out.push_back(std::move(k));
  }
  return out;
}

// Depth first, returning the first visible match; a hidden control prunes its whole subtree, so a
// hidden page cannot shadow an id on the page on show.
const Control* find_in(const std::vector<Control>& list, int id) {
  for (const auto& c : list) {
    if (!c.visible) continue;
    if (c.id == id) return &c;
    if (auto f = find_in(c.children, id)) return f;
  }
  return nullptr;
}

// Parents come before their children; the pointers point into the snapshot's controls and last
// only as long as they do.
void visible_in(const std::vector<Control>& list, std::vector<const Control*>& out) {
  for (const auto& c : list) {
    if (!c.visible) continue;
    out.push_back(&c);
    visible_in(c.children, out);
  }
}

// Only top-level controls are checked: any control other than the text Static, Buttons with ids
// from IDOK to IDCONTINUE (1 to 11) and a Static with an icon id rules it out, and the text Static
// must be present.
bool looks_like_message_box(const Snapshot& s) {
  if (!is_dialog_class(s.cls)) return false;
  bool has_text = false;
  for (const auto& c : s.controls) {
    bool is_static = _wcsicmp(c.cls.c_str(), L"Static") == 0;
    if (c.id == kMessageBoxTextId && is_static) {
      has_text = true;
    } else if (_wcsicmp(c.cls.c_str(), L"Button") == 0) {
      if (c.id < IDOK || c.id > IDCONTINUE) return false;
    } else if (!(is_static && (c.id == kMessageBoxIconIds[0] || c.id == kMessageBoxIconIds[1]))) {
      return false;
    }
  }
  return has_text;
}

// Only top-level controls are searched, and the class comparison here is case-sensitive, unlike
// the other class checks.
bool looks_like_sheet(const Snapshot& s) {
  if (!is_dialog_class(s.cls)) return false;
  for (const auto& c : s.controls)
    if (c.id == kTabControlId && c.cls == WC_TABCONTROLW) return true;
  return false;
}

// Index 0 has no role and ids 1 to 11 follow IDOK to IDCONTINUE, so 6 (IDYES) gives "yes";
// unlisted ids give nullptr.
const char* button_role(int id) {
  static const char* const names[] = {nullptr, "ok",   "cancel", "abort",    "retry",   "ignore",
                                      "yes",   "no",   "close",  "help",     "tryagain", "continue"};
  if (id >= 1 && id <= 11) return names[id];
  switch (id) {
    case 0x3023: return "back";
    case 0x3024: return "next";
    case 0x3025: return "finish";
  }
  return nullptr;
}

// Optional fields appear only when set: exstyle nonzero, du present, checked not -1, template
// nonzero, children present; list fields always appear for list and combo boxes, even when empty.
Json control_json(const Control& c) {
  Json j{Json::Object{}};
  j.set("id", c.id).set("class", utf8(c.cls)).set("type", c.type()).set("text", utf8(c.text));
  j.set("style", hex(c.style));
  if (c.exstyle) j.set("exstyle", hex(c.exstyle));
  j.set("px", rect_json(c.px));
  if (c.du) j.set("du", rect_json(*c.du));
  j.set("visible", c.visible).set("enabled", c.enabled);
  if (c.checked >= 0) j.set("checked", c.checked);
  if (c.template_id) j.set("template", c.template_id);
  if (c.is_list()) {
    Json items{Json::Array{}}, data{Json::Array{}};
    for (const auto& t : c.items) items.push(utf8(t));
    for (long long d : c.item_data) data.push(d);
    j.set("items", std::move(items)).set("data", std::move(data)).set("selected", c.selected);
  }
  if (!c.children.empty()) {
    Json kids{Json::Array{}};
    for (const auto& k : c.children) kids.push(control_json(k));
    j.set("controls", std::move(kids));
  }
  return j;
}

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::MessageBox: return "msgbox";
    case Kind::Sheet: return "sheet";
    case Kind::Dialog: return "dialog";
    case Kind::Window: return "window";
  }
  // Reached only for a value outside the four enumerators.
  return "window";
}

bool Control::is_button_like() const { return _wcsicmp(cls.c_str(), L"Button") == 0; }
bool Control::is_combo() const { return _wcsicmp(cls.c_str(), L"ComboBox") == 0; }
bool Control::is_list() const { return is_combo() || _wcsicmp(cls.c_str(), L"ListBox") == 0; }

// Buttons and statics are told apart by the type bits under BS_TYPEMASK and SS_TYPEMASK; any other
// class except the dialog class gives "other".
std::string Control::type() const {
  if (is_button_like()) {
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON: return "button";
      case BS_DEFPUSHBUTTON: return "default-button";
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: return "checkbox";
      case BS_3STATE: case BS_AUTO3STATE: return "3state";
      case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return "radio";
      case BS_GROUPBOX: return "groupbox";
      case BS_OWNERDRAW: return "ownerdraw";
      default: return "button";
    }
  }
  if (_wcsicmp(cls.c_str(), L"Static") == 0) {
    switch (style & SS_TYPEMASK) {
      case SS_ICON: return "icon";
      case SS_BITMAP: return "bitmap";
      case SS_ETCHEDHORZ: case SS_ETCHEDVERT: case SS_ETCHEDFRAME: return "line";
      default: return "label";
    }
  }
  if (_wcsicmp(cls.c_str(), L"Edit") == 0) return "edit";
  if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) return "combobox";
  if (_wcsicmp(cls.c_str(), L"ListBox") == 0) return "listbox";
  if (cls == L"#32770") return "dialog";
  return "other";
}

// Compares the whole to_json output; for a message box that covers only pid, caption, text and
// buttons, so moving one leaves its key unchanged.
std::string Snapshot::content_key() const { return to_json().dump(); }

Json Snapshot::to_json() const {
  Json j{Json::Object{}};
  j.set("kind", kind_name(kind)).set("pid", pid).set("caption", utf8(caption));
  // Message boxes list only visible buttons with id, role and text, and omit class, styles,
  // rectangles and the other controls.
  if (kind == Kind::MessageBox) {
    j.set("text", utf8(text));
    Json buttons{Json::Array{}};
    for (const auto& c : controls) {
      if (!c.is_button_like() || !c.visible) continue;
      Json b{Json::Object{}};
      b.set("id", c.id).set("role", button_role(c.id)).set("text", utf8(c.text));
      if (!c.enabled) b.set("enabled", false);
      buttons.push(std::move(b));
    }
    j.set("buttons", std::move(buttons));
    return j;
  }
  j.set("class", utf8(cls)).set("style", hex(style));
  if (exstyle) j.set("exstyle", hex(exstyle));
  j.set("rect", rect_json(rect));
  j.set("client", Json(Json::Array{client.cx, client.cy}));
  if (client_du) j.set("client_du", Json(Json::Array{client_du->cx, client_du->cy}));
  if (template_id) j.set("template", template_id);
  if (kind == Kind::Sheet) {
    // The page on show: the sheet's visible child dialog.
    for (const auto& c : controls) {
      if (!c.visible || !is_dialog_class(c.cls)) continue;
      // Only the first visible child dialog counts; with none visible, page and page_title are
      // left out.
      j.set("page", c.template_id).set("page_title", utf8(c.text));
      break;
    }
  }
  Json list{Json::Array{}};
  for (const auto& c : controls) list.push(control_json(c));
  j.set("controls", std::move(list));
  return j;
}

const Control* Snapshot::find(int id) const { return find_in(controls, id & 0xFFFF); }

std::vector<const Control*> Snapshot::visible_controls() const {
  std::vector<const Control*> out;
  visible_in(controls, out);
  return out;
}

Snapshot capture(HWND top, Templates& templates) {
  Snapshot s;
  s.hwnd = top;
  GetWindowThreadProcessId(top, &s.pid);
  s.cls = class_name(top);
  s.caption = window_text(top);
  s.style = static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE));
  s.exstyle = static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE));
  GetWindowRect(top, &s.rect);
  RECT client;
  GetClientRect(top, &client);
  // GetClientRect's left and top are 0, so right and bottom are the client size.
  s.client = {client.right, client.bottom};
  std::optional<SIZE> base;
  // Only dialog-class windows are matched; other windows give no dialog units to their own
  // controls.
  if (is_dialog_class(s.cls)) {
    auto m = templates.match(top);
    s.template_id = m.id;
    base = m.base;
  }
  s.controls = controls_of(top, base, templates);
  if (looks_like_message_box(s)) {
    s.kind = Kind::MessageBox;
    // A matched template is discarded once the window is taken for a message box.
    s.template_id = 0;
    if (auto t = s.find(kMessageBoxTextId)) s.text = t->text;
  } else {
    // The sheet test comes first because a sheet also has the dialog class.
    s.kind = looks_like_sheet(s) ? Kind::Sheet
             : is_dialog_class(s.cls)      ? Kind::Dialog
                                           : Kind::Window;
    if (base) {
      // client starts at 0,0, so du_rect's right and bottom give the client size in dialog units.
      RECT r = du_rect(client, *base);
      s.client_du = SIZE{r.right, r.bottom};
    }
  }
  return s;
}

namespace {

// Whether the icon's pixels on the screen are the box's own: no other window
// of this Wine session lies over them.
bool unobscured(HWND box, const RECT& r) {
  // Four points one pixel inside the corners plus the centre; for (100,100)-(132,132) they are
  // (101,101), (130,101), (101,130), (130,130) and (116,116). Any point over another root window,
  // or over none, fails.
  const POINT points[] = {{r.left + 1, r.top + 1},
                          {r.right - 2, r.top + 1},
                          {r.left + 1, r.bottom - 2},
                          {r.right - 2, r.bottom - 2},
                          {(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
  for (POINT p : points) {
    HWND w = WindowFromPoint(p);
    if (!w || GetAncestor(w, GA_ROOT) != box) return false;
  }
  return true;
}

struct Pixels {
  int w = 0, h = 0;
  std::vector<DWORD> bits;
};

Pixels grab(const RECT& r) {
  // The negative height makes the DIB top-down, so row 0 is the top of r, one DWORD per pixel.
  Pixels p{r.right - r.left, r.bottom - r.top, {}};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = p.w;
  bi.bmiHeader.biHeight = -p.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  WindowDc screen(nullptr);
  MemoryDc dc(CreateCompatibleDC(screen.get()));
  void* bits = nullptr;
  Bitmap bmp(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Failure returns empty bits, which the callers' retry loops treat as not yet captured.
  if (!dc || !bmp) return {};
  {
    Selection sel(dc.get(), bmp.get());
    BitBlt(dc.get(), 0, 0, p.w, p.h, screen.get(), r.left, r.top, SRCCOPY);
  }
  // The bitmap is deselected and GDI flushed before its memory is read, so the copy is complete,
  // and it is copied out before bmp frees the section.
  GdiFlush();
  auto* px = static_cast<DWORD*>(bits);
  p.bits.assign(px, px + p.w * p.h);
  return p;
}

// How far an icon drawn on the given background is from what was seen.
long long distance(const Pixels& seen, LPCWSTR resource) {
  // seen must be non-empty: its top-left pixel fills the whole bitmap, so the icon's transparent
  // parts take that background colour.
  Pixels drawn{seen.w, seen.h, {}};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = seen.w;
  bi.bmiHeader.biHeight = -seen.h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  WindowDc screen(nullptr);
  MemoryDc dc(CreateCompatibleDC(screen.get()));
  void* bits = nullptr;
  Bitmap bmp(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  // -1 means it could not draw; message_box_icon skips such candidates.
  if (!dc || !bmp) return -1;
  auto* px = static_cast<DWORD*>(bits);
  std::fill(px, px + seen.w * seen.h, seen.bits[0]);  // the corner shows the background
  {
    Selection sel(dc.get(), bmp.get());
    DrawIconEx(dc.get(), 0, 0, LoadIconW(nullptr, resource), seen.w, seen.h, 0, nullptr, DI_NORMAL);
  }
  GdiFlush();
  // Sums absolute differences of the three low bytes of each pixel, ignoring the top byte;
  // 0x00102030 against 0x00112233 adds 3 + 2 + 1 = 6.
  long long diff = 0;
  for (size_t i = 0; i < seen.bits.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      diff += std::abs(static_cast<int>((seen.bits[i] >> shift) & 0xFF) -
                       static_cast<int>((px[i] >> shift) & 0xFF));
  return diff;
}

}  // namespace

std::string save_picture(HWND top, const std::wstring& path) {
  RECT r;
  // An empty rectangle, or a failed GetWindowRect, stops at once.
  if (!GetWindowRect(top, &r) || r.right <= r.left || r.bottom <= r.top) return "no window";
  // Raise the window when another one lies over it, a few times, rather than
  // save someone else's pixels.
  Pixels seen;
  // Up to 10 looks with 9 raises 50 ms apart; a grab counts only when the window is uncovered both
  // before and after it, so a window appearing during the copy is caught.
  for (int attempt = 0; attempt < 10 && seen.bits.empty(); ++attempt) {
    if (attempt) {
      SetWindowPos(top, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      Sleep(50);
    }
    if (!unobscured(top, r)) continue;
    Pixels p = grab(r);
    if (unobscured(top, r)) seen = std::move(p);
  }
  if (seen.bits.empty()) return "the window stays covered";
  std::vector<std::uint32_t> rgb(seen.bits.begin(), seen.bits.end());
  // The top byte of each pixel is cleared, keeping only the three colour bytes.
  for (auto& v : rgb) v &= 0xFFFFFF;
  if (!write_png(path, seen.w, seen.h, rgb)) return "cannot write " + utf8(path);
  // An empty string means the file was written.
  return {};
}

std::string message_box_icon(const Snapshot& box) {
  const Control* icon = nullptr;
  for (int id : kMessageBoxIconIds)
    if ((icon = box.find(id))) break;
  if (!icon) return "none";
  auto shown = send(icon->hwnd, STM_GETICON);
  // An icon control holding no icon means none; a failed query falls through to the pixels.
  if (shown.ok && shown.value == 0) return "none";
  RECT r;
  GetWindowRect(icon->hwnd, &r);
  // Empty rectangles and those over 256 pixels a side are rejected before anything is grabbed.
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0 || r.right - r.left > 256 ||
      r.bottom - r.top > 256)
    return "unknown";

  // Another test's window may lie over the box: bring the box up and look
  // again, a few times, rather than read someone else's pixels.
  Pixels seen;
  for (int attempt = 0; attempt < 10 && seen.bits.empty(); ++attempt) {
    if (attempt) {
      SetWindowPos(box.hwnd, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      Sleep(50);
    }
    if (!unobscured(box.hwnd, r)) continue;
    Pixels p = grab(r);
    if (unobscured(box.hwnd, r)) seen = std::move(p);
  }
  if (seen.bits.empty()) return "unknown";

  struct Candidate {
    LPCWSTR resource;
    const char* name;
  };
  static const Candidate candidates[] = {{IDI_HAND, "error"},
                                         {IDI_EXCLAMATION, "warning"},
                                         {IDI_QUESTION, "question"},
                                         {IDI_ASTERISK, "information"}};
  const char* best = "unknown";
  long long best_diff = -1;
  for (const auto& c : candidates) {
    long long diff = distance(seen, c.resource);
    // On equal distances, the earlier candidate is kept.
    if (diff >= 0 && (best_diff < 0 || diff < best_diff)) {
      best_diff = diff;
      best = c.name;
    }
  }
  // A close match only: on average less than 4 levels per colour channel.
  if (best_diff < 0 || best_diff > 4LL * 3 * static_cast<long long>(seen.bits.size()))
    return "unknown";
  return best;
}

}  // namespace robot
