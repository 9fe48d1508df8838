/*
 * Reads the dialog templates in a process's executable so that a live dialog can be matched to
 * them. Templates::match collects the low 16-bit ids of the dialog's direct children. of_process
 * loads the image as a data file and goes through its RT_DIALOG resources with collect and parse,
 * caching the result by process id and by image path so that each executable is read once. parse
 * walks the classic and the extended layout with Reader and keeps the item ids and font.
 * base_units measures that font in a hidden dialog, and to_du uses the result to turn pixels back
 * into dialog units.
 */
#include "templates.hpp"

#include <algorithm>
#include <cstring>

#include <psapi.h>

#include "win.hpp"

namespace robot {

namespace {

// Reads a dialog template resource (both the classic and the extended form).
class Reader {
public:
  Reader(const BYTE* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  size_t pos() const { return i_; }
  WORD word() {
    WORD w = 0;
    take(&w, 2);
    return w;
  }
  DWORD dword() {
    DWORD d = 0;
    take(&d, 4);
    return d;
  }
  BYTE byte() {
    BYTE b = 0;
    take(&b, 1);
    return b;
  }
  // Rounds up to a multiple of 4, for example 13 to 16. Like skip, it checks no bounds; the next
  // take does that.
  void align4() { i_ = (i_ + 3) & ~size_t{3}; }
  // A string or ordinal field; returns the string (empty for an ordinal).
  std::wstring sz_or_ord() {
    WORD first = word();
    if (first == 0) return {};
    if (first == 0xFFFF) {
      word();
      return {};
    }
    std::wstring s(1, static_cast<wchar_t>(first));
    return s + sz();
  }
  std::wstring sz() {
    std::wstring s;
    // Stops at the terminating NUL, or when a read runs past the end, since word then returns 0
    // and ok_ is false.
    for (WORD c; ok_ && (c = word()) != 0;) s += static_cast<wchar_t>(c);
    return s;
  }
  void skip(size_t n) { i_ += n; }

private:
  // Every read goes through take. An overrun leaves the output at its zero value, does not
  // advance, and clears ok_ for good, so callers check ok() once after a sequence of reads.
  void take(void* out, size_t n) {
    if (i_ + n > n_) {
      ok_ = false;
      return;
    }
    std::memcpy(out, p_ + i_, n);
    i_ += n;
  }
  const BYTE* p_;
  size_t n_;
  size_t i_ = 0;
  bool ok_ = true;
};

struct FontSpec {
  bool set = false;
  DWORD style_bits = 0;  // DS_SETFONT | DS_FIXEDSYS as in the template
  WORD point = 0, weight = 0;
  BYTE italic = 0, charset = DEFAULT_CHARSET;
  std::wstring face;
};

// Returns FALSE for every message, so the default dialog handling does all the work.
INT_PTR CALLBACK quiet_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The base units Wine's dialog manager uses for a template's font, measured
// the same way: an empty hidden dialog with that font made in this process.
SIZE base_units(const FontSpec& f) {
  // Builds an extended template in memory with no items, a 10 by 10 unit size and the measured
  // template's DS_SETFONT and DS_FIXEDSYS bits and font. Without WS_VISIBLE the dialog stays
  // hidden, and OwnWindow destroys it on return.
  std::vector<WORD> t;
  auto put_dword = [&](DWORD d) {
    t.push_back(LOWORD(d));
    t.push_back(HIWORD(d));
  };
  t.push_back(1);       // dlgVer
  t.push_back(0xFFFF);  // signature
  put_dword(0);         // helpID
  put_dword(0);         // exStyle
  put_dword(WS_POPUP | f.style_bits);
  t.push_back(0);  // no items
  for (int k = 0; k < 4; ++k) t.push_back(k < 2 ? 0 : 10);
  t.push_back(0);  // menu
  t.push_back(0);  // class
  t.push_back(0);  // title
  if (f.set) {
    t.push_back(f.point);
    t.push_back(f.weight);
    // Italic goes in the low byte and the charset in the high byte, the order the extended
    // template stores them.
    t.push_back(static_cast<WORD>(f.italic | (f.charset << 8)));
    for (wchar_t c : f.face) t.push_back(static_cast<WORD>(c));
    t.push_back(0);
  }
  OwnWindow dlg(CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                           quiet_proc, 0));
  // If the dialog cannot be made, the system-wide dialog base units are used instead.
  if (!dlg) {
    LONG b = GetDialogBaseUnits();
    return {LOWORD(b), HIWORD(b)};
  }
  // Mapping a 4 by 8 unit rectangle gives the pixels per 4 horizontal and 8 vertical units, which
  // is what the base units are.
  RECT r{0, 0, 4, 8};
  MapDialogRect(dlg.get(), &r);
  return {r.right, r.bottom};
}

std::optional<DialogTemplate> parse(const BYTE* p, size_t n) {
  Reader r(p, n);
  DialogTemplate d;
  FontSpec font;
  // An extended template has 0xFFFF as its second WORD; otherwise the classic layout is assumed.
  bool ex = n >= 4 && reinterpret_cast<const WORD*>(p)[1] == 0xFFFF;
  DWORD style;
  WORD count;
  if (ex) {
    r.skip(4);  // version and signature
    r.dword();  // help id
    r.dword();  // extended style
    style = r.dword();
  } else {
    style = r.dword();
    r.dword();
  }
  count = r.word();
  r.skip(8);  // x, y, cx, cy
  r.sz_or_ord();  // menu
  r.sz_or_ord();  // class
  r.sz();         // title
  // A classic template stores only the point size, so weight and italic stay 0 and the charset
  // stays DEFAULT_CHARSET.
  if (style & DS_SETFONT) {
    font.set = true;
    font.style_bits = style & (DS_SETFONT | DS_FIXEDSYS);
    font.point = r.word();
    if (ex) {
      font.weight = r.word();
      font.italic = r.byte();
      font.charset = r.byte();
    }
    font.face = r.sz();
  }
  // Each item starts on a DWORD boundary. The loop stops early once a read has failed.
  for (WORD k = 0; k < count && r.ok(); ++k) {
    r.align4();
    int id;
    if (ex) {
      r.dword();  // help id
      r.dword();  // extended style
      r.dword();  // style
      r.skip(8);
      // Extended items carry a 32-bit id and classic items a 16-bit one; both end up as the low 16
      // bits.
      id = static_cast<int>(r.dword() & 0xFFFF);
    } else {
      r.dword();  // style
      r.dword();  // extended style
      r.skip(8);
      id = r.word();
    }
    r.sz_or_ord();  // class
    r.sz_or_ord();  // title
    // The count of creation-data bytes that follow, which are skipped.
    WORD extra = r.word();
    r.skip(extra);
    d.item_ids.push_back(id);
  }
  // Any overrun rejects the whole template instead of keeping partial ids.
  if (!r.ok()) return std::nullopt;
  d.base = base_units(font);
  return d;
}

// Always returns TRUE, so a resource that cannot be loaded or parsed does not stop the
// enumeration. Named resources get id 0.
BOOL CALLBACK collect(HMODULE m, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto& out = *reinterpret_cast<std::vector<DialogTemplate>*>(param);
  HRSRC res = FindResourceW(m, name, RT_DIALOG);
  HGLOBAL data = res ? LoadResource(m, res) : nullptr;
  if (!data) return TRUE;
  if (auto t = parse(static_cast<const BYTE*>(LockResource(data)), SizeofResource(m, res))) {
    t->id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    out.push_back(std::move(*t));
  }
  return TRUE;
}

std::wstring image_path(DWORD pid) {
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  // A process that cannot be opened gives an empty path, and a failed GetModuleFileNameExW returns
  // 0, which also gives an empty path.
  if (!process) return {};
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetModuleFileNameExW(process.get(), nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::wstring(buf, n);
}

std::vector<int> sorted_ids(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// Rounds to the nearest unit. For example, with base 7, unit 4 and 14 pixels: (112 + 7) / 14 = 8,
// and MulDiv(8, 7, 4) gives back 14. Negative pixels subtract base, so -14 gives -8.
int to_du(int px, int base, int unit) {
  // Exact inverse of MulDiv(du, base, unit) whenever a unit is at least a pixel.
  return static_cast<int>((2LL * px * unit + (px >= 0 ? base : -base)) / (2LL * base));
}

// Each pid entry holds its own copy of the image's list. A process whose image path cannot be read
// gets an empty list, and that result is cached as well.
const std::vector<DialogTemplate>& Templates::of_process(DWORD pid) {
  if (auto it = by_pid_.find(pid); it != by_pid_.end()) return it->second;
  std::wstring path = image_path(pid);
  auto cached = by_image_.find(path);
  if (cached == by_image_.end()) {
    std::vector<DialogTemplate> list;
    if (!path.empty()) {
      Module m(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
      if (m) EnumResourceNamesW(m.get(), RT_DIALOG, collect, reinterpret_cast<LONG_PTR>(&list));
    }
    cached = by_image_.emplace(path, std::move(list)).first;
  }
  return by_pid_.emplace(pid, cached->second).first->second;
}

// Only direct children count. Sorting makes order irrelevant, but duplicates still have to match.
Templates::Match Templates::match(HWND dialog) {
  DWORD pid = 0;
  GetWindowThreadProcessId(dialog, &pid);
  std::vector<int> ids;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    ids.push_back(GetDlgCtrlID(c) & 0xFFFF);
  ids = sorted_ids(std::move(ids));
  Match m;
  int matches = 0;
  for (const auto& t : of_process(pid)) {
    if (sorted_ids(t.item_ids) != ids) continue;
    // The first match sets both fields. Any further match clears id, and keeps base only if it
    // equals the match's base units, so two matching templates that both measure 7 by 16 give id 0
    // and base 7 by 16. Once base is cleared, later matches never restore it.
    if (matches++ == 0) {
      m.id = t.id;
      m.base = t.base;
    } else {
      m.id = 0;
      if (m.base && (m.base->cx != t.base.cx || m.base->cy != t.base.cy)) m.base.reset();
    }
  }
  return m;
}

}  // namespace robot
