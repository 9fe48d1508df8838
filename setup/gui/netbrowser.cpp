/*
 * Shows a modal dialog that lets the user browse the network as a tree of owner-drawn list items
 * and pick a computer name. Each open dialog keeps its state in an EnumDlgState reached through a
 * thread-local slot, including a private heap that holds the node tree and the enumeration buffers
 * the nodes point into. Enumeration goes through a swappable NetEnumPort and reads one container's
 * children on demand. WM_INITDIALOG reads the top level and posts kEnumShowTop to fill the list;
 * double-clicks post kEnumInsertChildren or delete rows. OK copies the name into the caller's
 * buffer, and everything on the heap is freed before the slot is cleared.
 */
#include "gui/netbrowser.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "base/box.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/progress.h"
#include "base/sysdll.h"
#include "base/text.h"
#include "gui/msgbox.h"

namespace {

// HeapCreate reports failure with a null handle, so null is the empty value for the owned heap.
struct HeapTraits {
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { HeapDestroy(h); }
};
using UniqueHeap = UniqueHandle<HANDLE, HeapTraits>;

// Lives on the dialog's heap; the zeroed allocation starts it with no buffers and a zeroed root.
struct NetTree {
  HWND dialog;
  int bufferCount;
  // Only freed by freeTree: every NETRESOURCEA a node points to lies inside one of these buffers.
  void** buffers;  // the enumeration buffers the nodes point into
  NetNode* root;   // no resource: the whole network
};

// Byte size of each WNetEnumResource buffer; one container may fill several of them.
constexpr int kBufferSize = 8192;
constexpr int kImageSize = 16;
// The palette entry of every picture that is replaced by the background colour before the bitmap
// is built.
constexpr int kTransparentEntry = 10;
// Item data of the placeholder "Working..." row that exists between WM_INITDIALOG and
// kEnumShowTop; it equals LB_ERR, and itemNode treats both alike.
constexpr LPARAM kWorkingItem = -1;

}  // namespace

// One per open dialog, reached through the thread's slot only.
struct EnumDlgState {
  // Destroyed with the state, after enumComputerDialog has called freeTree, so every allocation
  // below comes from here and is freed by destroying it.
  UniqueHeap heap;
  NetTree* tree = nullptr;
  // Indexed as (selected ? kEnumImages : 0) + state, so 18 bitmaps for 9 states.
  UniqueBitmap images[2 * kEnumImages];  // on the window colour, then on the highlight colour
  UniqueFont font;
  UniqueBrush highlightBrush;
  // Metrics of `font`, taken in enumComputerDialog; their tmHeight sets row height and vertical
  // text placement.
  TEXTMETRICA textMetrics{};
  // The list's own procedure, restored in onDestroy; listProc forwards to it.
  WNDPROC oldListProc = nullptr;
  // Caller's buffer and size; onShowTop reads nameOut as a starting name and onOk writes the
  // result.
  char* nameOut = nullptr;
  DWORD* nameSize = nullptr;
  EnumHelpCallback helpCallback = nullptr;
};

namespace {

// Allocated on the first dialog and never freed; a null value in it makes enumDialogProc ignore
// every message.
DWORD tlsSlot = TLS_OUT_OF_INDEXES;

EnumDlgState* state() { return static_cast<EnumDlgState*>(TlsGetValue(tlsSlot)); }

// --- the dialog's private heap -------------------------------------------------

void* heapAlloc(SIZE_T size) { return HeapAlloc(state()->heap.get(), HEAP_ZERO_MEMORY, size); }
// Reallocating null allocates, so heapAppend can grow an array that starts empty.
void* heapRealloc(void* p, SIZE_T size) {
  return p ? HeapReAlloc(state()->heap.get(), HEAP_ZERO_MEMORY, p, size) : heapAlloc(size);
}
// Clears the pointer too, so a second free of the same field finds null and does nothing.
template <class T>
void heapFree(T*& p) {
  if (p) HeapFree(state()->heap.get(), 0, p);
  p = nullptr;
}
// Grows an array by one element; false (the array unchanged) without memory.
template <class T>
bool heapAppend(T*& array, int& count, const T& item) {
  // One element more per call; a failed HeapReAlloc leaves the old block valid, so the caller
  // still owns it.
  auto* grown = static_cast<T*>(heapRealloc(array, sizeof(T) * static_cast<SIZE_T>(count + 1)));
  if (!grown) return false;
  array = grown;
  array[count++] = item;
  return true;
}

// --- the network ---------------------------------------------------------------

const NetEnumPort kSystemNetwork = {
    [](DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle) {
      return sysWNetOpenEnum(scope, type, usage, container, handle);
    },
    [](HANDLE handle, DWORD* count, void* buffer, DWORD* size) {
      return sysWNetEnumResource(handle, count, buffer, size);
    },
    [](HANDLE handle) { return sysWNetCloseEnum(handle); },
};
// Read by enumerateChildren on every expansion; enumSetNetworkPort swaps it.
const NetEnumPort* network = &kSystemNetwork;

// Sort key: the remote name, or the provider name for a network entry without one.
const char* nodeName(const NetNode& node) {
  const NETRESOURCEA* r = node.resource;
  return r->lpRemoteName ? r->lpRemoteName : r->lpProvider;
}

// What the list shows for a node.
const char* shownName(const NetNode& node) {
  const NETRESOURCEA* r = node.resource;
  if (r->lpRemoteName) return r->lpRemoteName;
  if (node.depth == 0 && r->lpProvider) return r->lpProvider;
  return "???";
}

// Children's resources point into the tree buffers, so only the child arrays are freed here.
void freeNode(NetNode& node) {
  for (int i = 0; i < node.childCount; ++i) freeNode(node.children[i]);
  heapFree(node.children);
  node.childCount = 0;
}

// The tree field is taken by reference, so heapFree leaves state()->tree null and a second call
// returns at once.
void freeTree() {
  NetTree*& tree = state()->tree;
  if (!tree) return;
  if (tree->root) freeNode(*tree->root);
  for (int i = 0; i < tree->bufferCount; ++i) heapFree(tree->buffers[i]);
  heapFree(tree->buffers);
  heapFree(tree->root);
  heapFree(tree);
}

// Reads the children of a node from the network, once: closing a container
// keeps them. A node the network cannot enumerate stays without children.
DWORD enumerateChildren(NetNode& node) {
  // A node with children is not enumerated again; a node that had none is tried again on each
  // double-click.
  if (node.childCount) return 0;
  HANDLE handle = nullptr;
  // A null resource on the root enumerates the top of the network.
  DWORD error = network->open(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, node.resource,
                              &handle);
  if (error) return error;
  NetNode* children = nullptr;
  int count = 0;
  void** kept = nullptr;
  int keptCount = 0;
  // Reads pages until the port returns an error; ERROR_NO_MORE_ITEMS is the normal end.
  while (!error) {
    void* buffer = heapAlloc(kBufferSize);
    if (!buffer) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    // All ones asks for as many entries as fit in the buffer.
    DWORD entries = 0xFFFFFFFF;
    DWORD size = kBufferSize;
    error = network->next(handle, &entries, buffer, &size);
    // A buffer that could not be recorded in `kept` is freed here, since nothing else would reach
    // it.
    if (error || !heapAppend(kept, keptCount, buffer)) {
      if (!error) error = ERROR_NOT_ENOUGH_MEMORY;
      heapFree(buffer);
      break;
    }
    auto* resources = static_cast<NETRESOURCEA*>(buffer);
    // The stripped backslashes are removed by moving the pointer inside the buffer, so onDrawItem
    // and onOk add exactly two back. Entries with neither a remote nor a provider name are
    // skipped.
    for (DWORD i = 0; i < entries && !error; ++i) {
      NETRESOURCEA& r = resources[i];
      if (r.lpRemoteName) {
        while (*r.lpRemoteName == '\\') ++r.lpRemoteName;  // shown and used without them
      } else if (!r.lpProvider) {
        continue;
      }
      // State 0 for now; the real closed state is set when the child is put into the list.
      if (!heapAppend(children, count, NetNode{0, node.depth + 1, &r, 0, nullptr})) error = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  network->close(handle);
  // Success only when the enumeration ran out and at least one page came back; an empty container
  // returns ERROR_NO_MORE_ITEMS with no children.
  if (error == ERROR_NO_MORE_ITEMS && keptCount > 0) {
    NetTree* tree = state()->tree;
    // The pages move into the tree's buffer list, so children may only be published once that
    // growth succeeded.
    auto* buffers = static_cast<void**>(
        heapRealloc(tree->buffers, sizeof(void*) * static_cast<SIZE_T>(tree->bufferCount + keptCount)));
    if (buffers) {
      tree->buffers = buffers;
      std::copy(kept, kept + keptCount, buffers + tree->bufferCount);
      tree->bufferCount += keptCount;
      std::sort(children, children + count,
                [](const NetNode& a, const NetNode& b) { return lstrcmpiA(nodeName(a), nodeName(b)) < 0; });
      node.children = children;
      node.childCount = count;
      heapFree(kept);
      return error;
    }
    // On failure every page and the child array are freed, and the node keeps childCount 0.
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  for (int i = 0; i < keptCount; ++i) heapFree(kept[i]);
  heapFree(kept);
  heapFree(children);
  return error;
}

// --- pictures ------------------------------------------------------------------

// A device-dependent copy of picture `id` with its transparent colour turned
// into `background`; none for a picture of another format.
HBITMAP loadImage(int id, COLORREF background) {
  // The resource image is read-only, so it is copied to the heap before its palette is changed.
  HRSRC found = FindResourceA(ctx.instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  HGLOBAL loaded = found ? LoadResource(ctx.instance, found) : nullptr;
  const auto* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(ctx.instance, found) : 0;
  // Needs at least a header and a 16-entry palette; only a 4-bit picture with a plain
  // BITMAPINFOHEADER is accepted.
  if (!data || size < sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD)) return nullptr;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
  if (header->biSize != sizeof(BITMAPINFOHEADER) || header->biBitCount != 4) return nullptr;
  auto* copy = static_cast<BYTE*>(heapAlloc(size));
  if (!copy) return nullptr;
  std::copy(data, data + size, copy);
  auto* info = reinterpret_cast<BITMAPINFO*>(copy);
  // A biClrUsed of 0 means the full 16 colours; the pixel bits follow the palette, e.g. 40 + 16 ×
  // 4 = 104 bytes into the copy.
  const DWORD colours = info->bmiHeader.biClrUsed ? info->bmiHeader.biClrUsed : 16;
  // RGBQUAD holds blue, green, red, in that order.
  info->bmiColors[kTransparentEntry] = RGBQUAD{GetBValue(background), GetGValue(background), GetRValue(background), 0};
  HBITMAP image = nullptr;
  if (WindowDc screen(nullptr); screen)
    image = CreateDIBitmap(screen.get(), &info->bmiHeader, CBM_INIT,
                           copy + sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD), info, DIB_RGB_COLORS);
  heapFree(copy);
  return image;
}

// Called again on WM_SYSCOLORCHANGE so both picture sets and the highlight brush follow the new
// colours.
void loadImages() {
  EnumDlgState* s = state();
  for (int i = 0; i < kEnumImages; ++i) {
    s->images[i].reset(loadImage(kEnumFirstImage + i, GetSysColor(COLOR_WINDOW)));
    s->images[kEnumImages + i].reset(loadImage(kEnumFirstImage + i, GetSysColor(COLOR_HIGHLIGHT)));
  }
  s->highlightBrush.reset(CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT)));
}

void deleteImages() {
  EnumDlgState* s = state();
  for (UniqueBitmap& image : s->images) image.reset();
  s->highlightBrush.reset();
}

// --- the list ------------------------------------------------------------------

HWND list(HWND dialog) { return GetDlgItem(dialog, kIdEnumList); }

// Null for an index past the end (LB_ERR) and for the placeholder row.
NetNode* itemNode(HWND dialog, int index) {
  const LRESULT data = SendMessageA(list(dialog), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data == LB_ERR || data == kWorkingItem) return nullptr;
  return reinterpret_cast<NetNode*>(data);
}

// Rows are at least as tall as a 16-pixel picture; with text 13 pixels high the row is 16.
int itemHeight() { return std::max<int>(kImageSize, state()->textMetrics.tmHeight); }

// Turning drawing off around bulk changes and invalidating on the way back repaints the list once.
void setRedraw(HWND dialog, bool on) {
  SendMessageA(list(dialog), WM_SETREDRAW, on ? TRUE : FALSE, 0);
  if (on) InvalidateRect(list(dialog), nullptr, TRUE);
}

void selectItem(HWND dialog, int index) { SendMessageA(list(dialog), LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// Subclass of the list box; it relies on oldListProc being set before any message reaches it.
LRESULT CALLBACK listProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  const WNDPROC old = state()->oldListProc;
  if (msg == WM_SETCURSOR) {
    // The dialog sets the cursor as if over a client area, so the busy cursor set by guiBusyCursor
    // also shows over the list.
    SendMessageA(GetParent(window), WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, HIWORD(lp)));
    return 0;
  }
  // Asking for all keys keeps the dialog manager from taking Enter or arrows away from the list.
  if (msg == WM_GETDLGCODE) return CallWindowProcA(old, window, msg, wp, lp) | DLGC_WANTALLKEYS;
  return CallWindowProcA(old, window, msg, wp, lp);
}

// --- message and command tables -------------------------------------------------

struct MessageEntry {
  UINT key;
  INT_PTR (*handler)(HWND dialog, WPARAM wp, LPARAM lp);
};
struct CommandEntry {
  int key;
  INT_PTR (*handler)(HWND dialog, int id, int code, HWND control);
};
template <class Entry>
struct Table {
  int count;
  const Entry* entries;
  // Both tables use 0, so unhandled messages return FALSE and the dialog manager does its default.
  int defaultKind;  // 1 DefWindowProc, 2 DefDlgProc, 3 DefMDIChildProc, 4 DefFrameProc, else none
};

LRESULT routeDefault(int kind, HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (kind) {
    case 1: return DefWindowProcA(window, msg, wp, lp);
    case 2: return DefDlgProcA(window, msg, wp, lp);
    case 3: return DefMDIChildProcA(window, msg, wp, lp);
    case 4: return DefFrameProcA(window, nullptr, msg, wp, lp);
    default: return 0;
  }
}

// Fails the dialog with ERROR_NOT_ENOUGH_MEMORY if either tree allocation fails; freeTree later
// finds what was made.
INT_PTR onInitDialog(HWND dialog, WPARAM, LPARAM) {
  EnumDlgState* s = state();
  guiSet3dLook(dialog);
  s->tree = static_cast<NetTree*>(heapAlloc(sizeof(NetTree)));
  if (s->tree) s->tree->root = static_cast<NetNode*>(heapAlloc(sizeof(NetNode)));
  if (!s->tree || !s->tree->root) {
    EndDialog(dialog, ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
  }
  s->tree->dialog = dialog;
  // With depth -1 the root's children get depth 0 from enumerateChildren.
  s->tree->root->depth = -1;  // its children are the top level
  guiBusyCursor();
  enumerateChildren(*s->tree->root);
  // Posted, so the list is filled after the dialog has finished starting; until then it shows the
  // placeholder row.
  PostMessageA(dialog, kEnumShowTop, 0, 0);
  loadImages();
  HWND box = list(dialog);
  s->oldListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&listProc)));
  // The placeholder carries kWorkingItem as its data.
  SendMessageA(box, LB_ADDSTRING, 0, kWorkingItem);
  SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(s->font.get()), FALSE);
  SendDlgItemMessageA(dialog, kIdEnumName, WM_SETFONT, reinterpret_cast<WPARAM>(s->font.get()), FALSE);
  // Limits typed names to 15 characters.
  SendDlgItemMessageA(dialog, kIdEnumName, EM_LIMITTEXT, 15, 0);
  if (!s->helpCallback) EnableWindow(GetDlgItem(dialog, kIdEnumHelp), FALSE);
  // A dialog without an owner is centred on the screen: 1024 wide and 400 wide gives x = 312.
  if (!GetWindow(dialog, GW_OWNER)) {
    RECT r;
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  guiNormalCursor();
  return TRUE;
}

INT_PTR onShowTop(HWND dialog, WPARAM, LPARAM) {
  EnumDlgState* s = state();
  HWND box = list(dialog);
  guiBusyCursor();
  setRedraw(dialog, false);
  SendMessageA(box, LB_RESETCONTENT, 0, 0);
  FixedText<260> name;
  // A caller name beginning with two backslashes is kept; otherwise this machine's name with two
  // backslashes is offered.
  if (s->nameOut && lstrlenA(s->nameOut) > 2 && s->nameOut[0] == '\\' && s->nameOut[1] == '\\') {
    name.assign(s->nameOut);
  } else {
    char computer[16] = {};
    DWORD size = sizeof computer;
    GetComputerNameA(computer, &size);
    name.format("\\\\%s", computer);
  }
  NetNode& root = *s->tree->root;
  for (int i = 0; i < root.childCount; ++i) {
    NetNode& child = root.children[i];
    // Each visit shows the top level closed again; children read earlier stay in the tree.
    child.state = enumClosedState(child.resource->dwDisplayType);
    child.depth = 0;
    SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&child));
  }
  // Text typed by the user is not replaced.
  if (GetWindowTextLengthA(GetDlgItem(dialog, kIdEnumName)) == 0) SetDlgItemTextA(dialog, kIdEnumName, name.c_str());
  selectItem(dialog, 0);
  setRedraw(dialog, true);
  guiNormalCursor();
  return TRUE;
}

// Children are inserted right below the node: node at index 3 with two children puts them at 4 and
// 5.
INT_PTR onInsertChildren(HWND dialog, WPARAM wp, LPARAM lp) {
  auto* node = reinterpret_cast<NetNode*>(lp);
  const int index = static_cast<int>(wp);
  guiBusyCursor();
  setRedraw(dialog, false);
  for (int i = 0; i < node->childCount; ++i) {
    NetNode& child = node->children[i];
    child.state = enumClosedState(child.resource->dwDisplayType);
    SendMessageA(list(dialog), LB_INSERTSTRING, static_cast<WPARAM>(index + 1 + i), reinterpret_cast<LPARAM>(&child));
  }
  setRedraw(dialog, true);
  guiNormalCursor();
  return TRUE;
}

// Every row gets the same height, the larger of picture and text height.
INT_PTR onMeasureItem(HWND, WPARAM, LPARAM lp) {
  reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = static_cast<UINT>(itemHeight());
  return TRUE;
}

void drawItem(const DRAWITEMSTRUCT& d) {
  EnumDlgState* s = state();
  HDC dc = d.hDC;
  const RECT& r = d.rcItem;
  Selection font(dc, s->font.get());
  // The placeholder row has no node behind it.
  if (static_cast<LPARAM>(d.itemData) == kWorkingItem) {
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutA(dc, 2, 2, "Working...", 10);
    return;
  }
  const auto& node = *reinterpret_cast<const NetNode*>(d.itemData);
  // States above 8 draw with the generic picture 7.
  const DWORD image = node.state > 8 ? 7 : node.state;
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  HBITMAP picture = s->images[(selected ? kEnumImages : 0) + image].get();
  HBRUSH brush = selected ? s->highlightBrush.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const COLORREF oldBack = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(dc, &r, brush);
  const int height = r.bottom - r.top;
  if (picture) {
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    Selection selected(memory.get(), picture);
    // Each depth level indents by one picture width: depth 2 puts the picture at left + 32 and the
    // name at left + 52.
    BitBlt(dc, r.left + node.depth * kImageSize, r.top + (height - kImageSize) / 2, kImageSize, kImageSize,
           memory.get(), 0, 0, SRCCOPY);
  }
  const int textTop = r.top + (height - static_cast<int>(s->textMetrics.tmHeight)) / 2;
  const char* name = shownName(node);
  TextOutA(dc, r.left + node.depth * kImageSize + 20, textTop, name, lstrlenA(name));
  // A non-empty comment is drawn from the middle of the row.
  if (const char* comment = node.resource->lpComment; comment && *comment)
    TextOutA(dc, r.right / 2, textTop, comment, lstrlenA(comment));
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

INT_PTR onDrawItem(HWND dialog, WPARAM, LPARAM lp) {
  const auto& d = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
  // Nothing is drawn for the empty list (itemID -1) or another control.
  if (d.CtlID != kIdEnumList || d.itemID == static_cast<UINT>(-1)) return TRUE;
  if (d.itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) drawItem(d);
  if ((d.itemAction & ODA_FOCUS) && static_cast<LPARAM>(d.itemData) != kWorkingItem) {
    DrawFocusRect(d.hDC, &d.rcItem);
    if (d.itemState & ODS_FOCUS) {
      const auto& node = *reinterpret_cast<const NetNode*>(d.itemData);
      FixedText<260> name;
      // When focus lands on a computer (state 0) its name with two backslashes goes into the edit
      // box; any other item writes the unformatted name.
      if (node.state == 0 && node.resource->lpRemoteName) name.format("\\\\%s", node.resource->lpRemoteName);
      SetDlgItemTextA(dialog, kIdEnumName, name.c_str());
    }
  }
  return TRUE;
}

// Returning -2 tells the list the key is handled; -1 leaves the list's own handling.
INT_PTR onVKeyToItem(HWND dialog, WPARAM wp, LPARAM) {
  HWND box = list(dialog);
  const int count = static_cast<int>(SendMessageA(box, LB_GETCOUNT, 0, 0));
  if (count <= 0) return -1;
  const int current = static_cast<int>(SendMessageA(box, LB_GETCURSEL, 0, 0));
  RECT client;
  GetClientRect(box, &client);
  // Page size in rows: a 160-pixel client with 16-pixel rows moves 10 rows, clamped to the first
  // and last items.
  const int page = (client.bottom - client.top) / itemHeight();
  const int last = count - 1;
  switch (LOWORD(wp)) {
    case VK_PRIOR:
    case VK_NEXT:
      setRedraw(dialog, false);
      selectItem(dialog, LOWORD(wp) == VK_PRIOR ? std::max(current - page, 0) : std::min(current + page, last));
      setRedraw(dialog, true);
      return -2;
    case VK_END: selectItem(dialog, last); return -2;
    case VK_HOME: selectItem(dialog, 0); return -2;
    case VK_UP: selectItem(dialog, std::max(current - 1, 0)); return -2;
    case VK_DOWN: selectItem(dialog, std::min(current + 1, last)); return -2;
    default: return -1;
  }
}

INT_PTR onCharToItem(HWND dialog, WPARAM wp, LPARAM) {
  HWND box = list(dialog);
  const int typed = LOWORD(wp);
  // Enter acts as a double-click on the current row.
  if (typed == '\r') {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdEnumList, LBN_DBLCLK), reinterpret_cast<LPARAM>(box));
    return -2;
  }
  const int count = static_cast<int>(SendMessageA(box, LB_GETCOUNT, 0, 0));
  const int current = static_cast<int>(SendMessageA(box, LB_GETCURSEL, 0, 0));
  // The dialog is a wide window: a typed letter comes as UTF-16, the names
  // are in the ANSI code page.
  char letter = static_cast<char>(typed);
  if (typed > 0x7F) {
    const wchar_t wide = static_cast<wchar_t>(typed);
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &letter, 1, nullptr, nullptr) != 1) return -1;
  }
  // Matching ignores case of the first shown character.
  const int wanted = std::toupper(static_cast<unsigned char>(letter));
  for (int step = 1; step < count; ++step) {
    // Search starts after the current row and wraps: with 5 rows and current 3 it checks 4, 0, 1,
    // 2 and stops at the first match.
    const int index = ((current < 0 ? -1 : current) + step) % count;
    const NetNode* node = itemNode(dialog, index);
    if (node && std::toupper(static_cast<unsigned char>(shownName(*node)[0])) == wanted) {
      selectItem(dialog, index);
      return -2;
    }
  }
  return -1;
}

INT_PTR onSysColorChange(HWND, WPARAM, LPARAM) {
  deleteImages();
  loadImages();
  return TRUE;
}

// The list procedure is restored and the tree freed while state() still points at this dialog.
INT_PTR onDestroy(HWND dialog, WPARAM, LPARAM) {
  EnumDlgState* s = state();
  deleteImages();
  if (s->oldListProc)
    SetWindowLongPtrA(list(dialog), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->oldListProc));
  freeTree();
  return TRUE;
}

INT_PTR onOk(HWND dialog, int, int, HWND) {
  EnumDlgState* s = state();
  // A typed name of up to 17 characters fits here with its terminator.
  char typed[18] = {};
  GetDlgItemTextA(dialog, kIdEnumName, typed, sizeof typed);
  if (!typed[0]) {
    EndDialog(dialog, ERROR_CANCELLED);
    return TRUE;
  }
  FixedText<18> name(typed);  // at most 17 characters
  // A name without a leading backslash gets two: "PC1" becomes "\\PC1".
  if (typed[0] != '\\') name.format("\\\\%s", typed);
  // Counts the terminator: "\\PC1" needs 6 bytes.
  const DWORD needed = static_cast<DWORD>(name.size()) + 1;
  const DWORD given = s->nameSize ? *s->nameSize : 0;
  // The caller always learns the size it needs, whether or not the name fits.
  if (s->nameSize) *s->nameSize = needed;
  if (!s->nameOut || needed > given) {
    EndDialog(dialog, ERROR_MORE_DATA);
    return TRUE;
  }
  lstrcpynA(s->nameOut, name.c_str(), static_cast<int>(needed));
  EndDialog(dialog, 0);
  return TRUE;
}

INT_PTR onCancel(HWND dialog, int, int, HWND) {
  EndDialog(dialog, ERROR_CANCELLED);
  return TRUE;
}

INT_PTR onHelp(HWND, int, int, HWND) {
  // The callback receives the dialog's state.
  if (EnumDlgState* s = state(); s->helpCallback) s->helpCallback(s);
  return TRUE;
}

// Double-click (or Enter): a computer is accepted, a closed container opened,
// an open one closed.
INT_PTR onList(HWND dialog, int, int code, HWND) {
  // Only double-clicks (and Enter, sent as one by onCharToItem) act; other list notifications go
  // back unhandled.
  if (code != LBN_DBLCLK) return FALSE;
  HWND box = list(dialog);
  const int index = static_cast<int>(SendMessageA(box, LB_GETCURSEL, 0, 0));
  NetNode* node = itemNode(dialog, index);
  if (!node) return TRUE;
  // Odd states are closed containers, even nonzero states open ones, and 0 is a computer that ends
  // the dialog through OK.
  if (node->state == 0) {
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  } else if (node->state % 2 == 1) {
    HWND label = GetDlgItem(dialog, kIdEnumListLabel);
    EnableWindow(label, FALSE);
    guiBusyCursor();
    enumerateChildren(*node);
    // Insertion is posted, so the node becomes open here only if the enumeration found children.
    PostMessageA(dialog, kEnumInsertChildren, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(node));
    if (node->childCount > 0) ++node->state;
    guiNormalCursor();
    EnableWindow(label, TRUE);
  } else {
    // Rows after the node are deleted while they are deeper: node at index 3 depth 0 with rows 4
    // and 5 at depth 1 deletes index 4 twice and stops at the next depth 0 row.
    --node->state;
    setRedraw(dialog, false);
    guiBusyCursor();
    for (;;) {
      const NetNode* next = itemNode(dialog, index + 1);
      if (!next || next->depth <= node->depth) break;
      SendMessageA(box, LB_DELETESTRING, static_cast<WPARAM>(index + 1), 0);
    }
    setRedraw(dialog, true);
    guiNormalCursor();
  }
  InvalidateRect(box, nullptr, TRUE);
  return TRUE;
}

INT_PTR onCommand(HWND dialog, WPARAM wp, LPARAM lp);

const MessageEntry kMessages[] = {
    {WM_INITDIALOG, onInitDialog},   {kEnumShowTop, onShowTop},       {kEnumInsertChildren, onInsertChildren},
    {WM_MEASUREITEM, onMeasureItem}, {WM_DRAWITEM, onDrawItem},       {WM_VKEYTOITEM, onVKeyToItem},
    {WM_CHARTOITEM, onCharToItem},   {WM_SYSCOLORCHANGE, onSysColorChange}, {WM_COMMAND, onCommand},
    {WM_DESTROY, onDestroy},
};
const Table<MessageEntry> kMessageTable = {static_cast<int>(std::size(kMessages)), kMessages, 0};

const CommandEntry kCommands[] = {
    {IDOK, onOk}, {IDCANCEL, onCancel}, {kIdEnumHelp, onHelp}, {kIdEnumList, onList},
};
const Table<CommandEntry> kCommandTable = {static_cast<int>(std::size(kCommands)), kCommands, 0};

// Routes WM_COMMAND by control id to the command table.
INT_PTR onCommand(HWND dialog, WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  for (int i = 0; i < kCommandTable.count; ++i)
    if (kCommandTable.entries[i].key == id)
      return kCommandTable.entries[i].handler(dialog, id, HIWORD(wp), reinterpret_cast<HWND>(lp));
  return routeDefault(kCommandTable.defaultKind, dialog, WM_COMMAND, wp, lp);
}

INT_PTR CALLBACK enumDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages that arrive before the state is set in the thread slot, or after it is cleared, are
  // left to the dialog manager.
  if (!state()) return FALSE;
  for (int i = 0; i < kMessageTable.count; ++i)
    if (kMessageTable.entries[i].key == msg) return kMessageTable.entries[i].handler(dialog, wp, lp);
  return routeDefault(kMessageTable.defaultKind, dialog, msg, wp, lp);
}

}  // namespace

// Each closed state is odd except 0 for a server; opening adds one, so states 1 to 8 also select
// the open pictures.
DWORD enumClosedState(DWORD displayType) {
  switch (displayType) {
    case RESOURCEDISPLAYTYPE_SERVER: return 0;
    case RESOURCEDISPLAYTYPE_DOMAIN: return 1;
    case RESOURCEDISPLAYTYPE_GENERIC:
    case RESOURCEDISPLAYTYPE_NETWORK: return 3;
    case RESOURCEDISPLAYTYPE_TREE: return 5;
    default: return 7;
  }
}

// A null port restores the system network.
void enumSetNetworkPort(const NetEnumPort* port) { network = port ? port : &kSystemNetwork; }

int enumComputerDialog(HWND owner, char* nameOut, DWORD* nameSize, EnumHelpCallback help) {
  // The slot is per thread, so a dialog on another thread keeps its own state.
  if (tlsSlot == TLS_OUT_OF_INDEXES) tlsSlot = TlsAlloc();  // kept for the life of the process
  if (tlsSlot == TLS_OUT_OF_INDEXES) return -1;
  // The state lives on this stack frame, so the dialog must end before the function returns.
  EnumDlgState dlg;
  dlg.nameOut = nameOut;
  dlg.nameSize = nameSize;
  dlg.helpCallback = help;
  TlsSetValue(tlsSlot, &dlg);
  int result = ERROR_NOT_ENOUGH_MEMORY;
  // Grows as needed from a 4096-byte start; failing here gives ERROR_NOT_ENOUGH_MEMORY.
  dlg.heap.reset(HeapCreate(0, 4096, 0));
  if (!dlg.heap) {
    guiShowBox(nullptr, "Cannot create heap!", "VEVOZUDA", MB_ICONERROR | MB_SYSTEMMODAL);
  } else {
    {
      WindowDc dc(owner);
      const int perInch = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
      // 8 points in twips, rounded, over the twips of one pixel.
      const int twipsPerPixel = std::max(1, 1440 / (perInch > 0 ? perInch : 96));
      // At 96 pixels per inch that is 170 / 15 = 11, height -11; at 120 it is 170 / 12 = 14.
      const int height = -((8 * 20 + 10) / twipsPerPixel);
      dlg.font.reset(CreateFontA(height, 0, 0, 0, 100, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "MS Sans Serif"));
      // The font is selected into the owner's screen DC only to read its metrics for row heights.
      Selection font(dc.get(), dlg.font.get());
      GetTextMetricsA(dc.get(), &dlg.textMetrics);
    }
    // The wide call: the template's Russian texts must survive in a process
    // whose ANSI code page cannot hold them, as for dialog 130.
    result = static_cast<int>(DialogBoxParamW(ctx.instance, kDlgEnum, owner, enumDialogProc, 0));
  }
  // Runs before the slot is cleared, since freeTree finds the tree through it; the heap itself is
  // destroyed with `dlg`.
  freeTree();
  TlsSetValue(tlsSlot, nullptr);
  return result;
}

// Any result other than 0, including ERROR_MORE_DATA, counts as no name.
bool enumSelectComputer(HWND owner, char* nameOut, DWORD* nameSize, EnumHelpCallback help) {
  return enumComputerDialog(owner, nameOut, nameSize, help) == 0;
}
