// What the robot sees of a window: a snapshot of a top-level window and its
// controls, turned into one log line.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "templates.hpp"

namespace robot {

enum class Kind { MessageBox, Sheet, Dialog, Window };
const char* kind_name(Kind k);

struct Control {
  HWND hwnd = nullptr;
  int id = 0;
  std::wstring cls, text;
  DWORD style = 0, exstyle = 0;
  RECT px{};                // relative to the parent's client area
  std::optional<RECT> du;   // the same in the parent dialog's units
  bool visible = false, enabled = false;
  int checked = -1;         // check boxes and radio buttons: 0, 1 or 2
  int template_id = 0;      // child dialogs (property sheet pages)
  std::vector<Control> children;  // child dialogs' controls
  // List boxes and combo boxes: their items, each item's data, the selection.
  std::vector<std::wstring> items;
  std::vector<long long> item_data;
  int selected = -1;

  bool is_list() const;   // a list box or a combo box
  bool is_combo() const;  // a combo box

  bool is_button_like() const;
  std::string type() const;  // a word for the control's kind
};

struct Snapshot {
  HWND hwnd = nullptr;
  DWORD pid = 0;
  Kind kind = Kind::Window;
  std::wstring cls, caption;
  DWORD style = 0, exstyle = 0;
  RECT rect{};          // screen
  SIZE client{};
  std::optional<SIZE> client_du;
  int template_id = 0;
  std::vector<Control> controls;
  std::wstring text;    // message boxes: the message

  // The visible content, to notice a change; equal strings mean no change.
  std::string content_key() const;
  // The log line's fields (icon kind and the like are added by the caller).
  Json to_json() const;

  // The visible, enabled-or-not control with this id anywhere in the window,
  // skipping hidden child dialogs (other pages of a property sheet).
  const Control* find(int id) const;
  // Every visible control, depth first.
  std::vector<const Control*> visible_controls() const;
};

// A snapshot of a visible top-level window.
Snapshot capture(HWND top, Templates& templates);

// Saves what the window shows on the screen as a PNG file (raising it first
// when another window lies over it). An empty string, or why it could not.
std::string save_picture(HWND top, const std::wstring& path);

// A message box's icon, told from its pixels on the screen: "error",
// "warning", "question", "information", "none" or "unknown".
std::string message_box_icon(const Snapshot& box);

}  // namespace robot
