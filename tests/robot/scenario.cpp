/*
 * Turns a JSON scenario into rules and steps, and carries out their actions on live windows.
 * Scenario::parse accepts either a bare list of rules or an object with "rules" and "steps" lists.
 * parse_rule reads each entry's match conditions and its actions, given as one "press" or as a
 * "do" list handled by parse_action. Matcher::matches tests a captured Snapshot against those
 * conditions with glob, and perform works that Snapshot's controls through sent or posted
 * messages. Malformed input and failed actions throw ScenarioError through bad.
 */
#include "scenario.hpp"

#include <algorithm>
#include <string_view>

#include "win.hpp"

namespace robot {

namespace {

// Pairs a role name as written in a scenario with the command id the button carries.
struct Role {
  const char* name;
  int id;
};
// Buttons by their role, whatever the language of their texts: the standard
// dialog command ids and the property sheet's wizard buttons.
constexpr Role kRoles[] = {{"ok", IDOK},         {"cancel", IDCANCEL},   {"abort", IDABORT},
                           {"retry", IDRETRY},   {"ignore", IDIGNORE},   {"yes", IDYES},
                           {"no", IDNO},         {"close", IDCLOSE},     {"help", IDHELP},
                           {"tryagain", IDTRYAGAIN}, {"continue", IDCONTINUE},
                           {"back", 0x3023},     {"next", 0x3024},       {"finish", 0x3025}};

// Marked noreturn, so branches that end in bad need no return after them; parse_kind relies on
// this.
[[noreturn]] void bad(const std::string& what) { throw ScenarioError(what); }

int control_id(const Json& v, const char* what) {
  if (!v.is_number()) bad(std::string(what) + ": expected a control id");
  // Only the low 16 bits are kept, as the template reader does with item ids, so 65537 in the JSON
  // means control 1.
  return static_cast<int>(v.as_integer() & 0xFFFF);
}

std::wstring str(const Json& v, const char* what) {
  if (!v.is_string()) bad(std::string(what) + ": expected a string");
  return wide(v.as_string());
}

// A press value is read in three ways: a number is a control id, a string must be a role from
// kRoles (so "next" becomes 0x3024), and an object with "text" makes perform look the button up by
// a glob on its caption. Anything else throws.
Action press_action(const Json& v) {
  Action a;
  a.type = Action::Type::Press;
  if (v.is_number()) {
    a.id = control_id(v, "press");
  } else if (v.is_string()) {
    // Exact, case-sensitive comparison, so "OK" is an unknown role.
    auto it = std::find_if(std::begin(kRoles), std::end(kRoles),
                           [&](const Role& r) { return v.as_string() == r.name; });
    if (it == std::end(kRoles)) bad("press: unknown button role \"" + v.as_string() + "\"");
    a.id = it->id;
  } else if (const Json* t = v.find("text")) {
    a.by_text = true;
    a.text = str(*t, "press text");
  } else {
    bad("press: expected a role, a control id or {\"text\": ...}");
  }
  return a;
}

// The first key found decides the action, in the order press, check, uncheck, set_text, select or
// double_click, picture, key, close, log. "id" is looked up first and cleared once an action that
// takes it has used it, so an id left over on any other action is rejected at the end.
Action parse_action(const Json& j) {
  if (!j.is_object()) bad("an action must be an object");
  Action a;
  const Json* id = j.find("id");
  if (const Json* v = j.find("press")) {
    a = press_action(*v);
  } else if (const Json* v = j.find("check")) {
    a.type = Action::Type::Check;
    a.id = control_id(*v, "check");
  } else if (const Json* v = j.find("uncheck")) {
    a.type = Action::Type::Uncheck;
    a.id = control_id(*v, "uncheck");
  } else if (const Json* v = j.find("set_text")) {
    a.type = Action::Type::SetText;
    a.text = str(*v, "set_text");
    if (!id) bad("set_text needs \"id\"");
    a.id = control_id(*id, "id");
    id = nullptr;
  } else if (const Json* v = j.find("select"); v || j.find("double_click")) {
    a.type = v ? Action::Type::Select : Action::Type::DoubleClick;
    if (!v) v = j.find("double_click");
    if (v->is_number()) {
      // A numeric index is range-checked only in perform, against the items of the live list.
      a.index = static_cast<int>(v->as_integer());
    } else {
      a.by_text = true;
      a.text = str(*v, "select");
    }
    if (!id) bad("select and double_click need \"id\"");
    a.id = control_id(*id, "id");
    id = nullptr;
  } else if (const Json* v = j.find("picture")) {
    a.type = Action::Type::Picture;
    a.text = str(*v, "picture");
  } else if (const Json* v = j.find("key")) {
    a.type = Action::Type::Key;
    a.text = str(*v, "key");
    // Only these two keys; perform turns them into VK_ESCAPE and VK_RETURN.
    if (a.text != L"escape" && a.text != L"enter") bad("key: \"escape\" or \"enter\"");
  } else if (j.find("close")) {
    a.type = Action::Type::Close;
  } else if (const Json* v = j.find("log")) {
    a.type = Action::Type::Log;
    if (!v->is_string()) bad("log: expected a label");
    a.label = v->as_string();
  } else {
    bad("unknown action " + j.dump());
  }
  // Every action has exactly its own key, plus "id" for these three types.
  const bool with_id = a.type == Action::Type::SetText || a.type == Action::Type::Select ||
                       a.type == Action::Type::DoubleClick;
  size_t expected = 1 + (with_id ? 1 : 0);
  // For example {"set_text": "a", "id": 3} has 2 members and 2 are expected, so it passes, while
  // {"check": 5, "id": 3} has 2 members, expects 1, and still holds id, so it throws.
  if (j.as_object().size() != expected || id) bad("unexpected members in action " + j.dump());
  // The action as written is kept for the log line.
  a.source = j;
  return a;
}

// The accepted spellings are whatever kind_name returns for the four kinds, tried in this order.
Kind parse_kind(const std::string& k) {
  for (Kind c : {Kind::MessageBox, Kind::Sheet, Kind::Dialog, Kind::Window})
    if (k == kind_name(c)) return c;
  bad("kind: one of msgbox, sheet, dialog, window");
}

// Members may come in any order. "press" is shorthand for a one-action rule, and "once" is
// accepted only when step is false, so in a step it falls through to the unknown-member error.
Rule parse_rule(const Json& j, bool step) {
  if (!j.is_object()) bad("a rule or step must be an object");
  Rule r;
  for (const auto& [key, v] : j.as_object()) {
    if (key == "kind") {
      if (!v.is_string()) bad("kind: expected a string");
      r.when.kind = parse_kind(v.as_string());
    } else if (key == "caption") {
      r.when.caption = str(v, "caption");
    } else if (key == "text") {
      r.when.text = str(v, "text");
    } else if (key == "class") {
      r.when.cls = str(v, "class");
    } else if (key == "controls") {
      if (!v.is_array()) bad("controls: expected a list of ids");
      for (const auto& id : v.as_array()) r.when.controls.push_back(control_id(id, "controls"));
    } else if (key == "template") {
      r.when.template_id = control_id(v, "template");
    } else if (key == "press") {
      Action a = press_action(v);
      // A press given directly gets a source of {"press": v}, so its log line reads like the same
      // press inside a "do" list.
      a.source = Json(Json::Object{}).set("press", v);
      r.actions.push_back(std::move(a));
    } else if (key == "do") {
      if (!v.is_array()) bad("do: expected a list of actions");
      for (const auto& a : v.as_array()) r.actions.push_back(parse_action(a));
    } else if (key == "once" && !step) {
      r.once = v.as_bool();
    } else if (key == "name") {
      if (!v.is_string()) bad("name: expected a string");
      r.name = v.as_string();
    } else {
      bad("unknown member \"" + key + "\" in " + (step ? "step " : "rule ") + j.dump());
    }
  }
  // Both checks run after the loop because they depend on the whole object; an empty "do" list
  // also fails the second one.
  if (j.find("press") && j.find("do")) bad("give either press or do, not both: " + j.dump());
  if (r.actions.empty()) bad("a rule or step needs press or do: " + j.dump());
  return r;
}

// Picks where a posted key should go: the focused window of top's thread when that is top or one
// of its descendants, otherwise top itself, for example when focus is in another window of the
// thread or GetGUIThreadInfo fails.
HWND focus_in(HWND top) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(top, nullptr);
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
      (info.hwndFocus == top || IsChild(top, info.hwndFocus)))
    return info.hwndFocus;
  return top;
}

// Drops each '&' that has a character after it and keeps that character, so "Save &As" becomes
// "Save As", "&&" becomes "&", and a trailing lone '&' stays.
std::wstring without_mnemonics(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Whether a control can be worked now: visible and enabled. Earlier actions
// of the same step may change that a moment later (a program often enables a
// button by posting itself a message), so it is given a second to get there.
bool ready(HWND c) {
  // 50 tries 20 ms apart make up the one second.
  for (int i = 0; i < 50; ++i) {
    if (IsWindowVisible(c) && IsWindowEnabled(c)) return true;
    Sleep(20);
  }
  return false;
}

// Looks the id up in the snapshot, then waits on ready. Checking visibility after the wait tells a
// disabled control from a hidden one in the message.
const Control& usable(const Snapshot& s, int id) {
  const Control* c = s.find(id);
  if (!c) bad("no visible control " + std::to_string(id));
  if (!ready(c->hwnd))
    bad("control " + std::to_string(id) +
        (IsWindowVisible(c->hwnd) ? " is disabled" : " is not visible"));
  return *c;
}

}  // namespace

// Trace "a*c" on "abbc": 'a' matches, '*' records star=1 and mark=1, 'c' fails on both 'b's and
// each failure restarts after the star with one more text character, then 'c' matches and the
// result is true. A later '*' replaces the backtrack point, since that star can absorb any extra
// text. The empty pattern matches only empty text.
bool glob(std::wstring_view p, std::wstring_view t) {
  // Iterative matcher with one backtrack point per '*'.
  size_t pi = 0, ti = 0, star = std::wstring_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      mark = ti;
    } else if (star != std::wstring_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  return pi == p.size();
}

// Each condition is tested only when it is set, so a default Matcher matches every snapshot. An
// empty controls list passes.
bool Matcher::matches(const Snapshot& s) const {
  if (kind && *kind != s.kind) return false;
  if (caption && !glob(*caption, s.caption)) return false;
  if (text && !glob(*text, s.text)) return false;
  if (cls && !glob(*cls, s.cls)) return false;
  // The template id matches either the window's own template or the template of any visible
  // control in it.
  if (template_id) {
    bool found = s.template_id == *template_id;
    for (const Control* c : s.visible_controls()) found = found || c->template_id == *template_id;
    if (!found) return false;
  }
  return std::all_of(controls.begin(), controls.end(), [&](int id) { return s.find(id); });
}

// A bare array yields rules and no steps. In the object form, steps are parsed with step=true, so
// they cannot carry "once".
Scenario Scenario::parse(const Json& j) {
  Scenario s;
  if (j.is_array()) {  // a bare list is a list of rules
    for (const auto& r : j.as_array()) s.rules.push_back(parse_rule(r, false));
    return s;
  }
  if (!j.is_object()) bad("a scenario is an object with rules and steps");
  for (const auto& [key, v] : j.as_object()) {
    if (key != "rules" && key != "steps") bad("unknown scenario member \"" + key + "\"");
    if (!v.is_array()) bad(key + ": expected a list");
    for (const auto& r : v.as_array())
      (key == "rules" ? s.rules : s.steps).push_back(parse_rule(r, key == "steps"));
  }
  return s;
}

// Acts only on controls found in target. Failures throw through bad or usable before any message
// goes out.
void perform(const Action& a, const Snapshot& target) {
  switch (a.type) {
    case Action::Type::Press: {
      const Control* button = nullptr;
      if (a.by_text) {
        // Takes the first visible button or default button whose text, after without_mnemonics,
        // matches the glob, so {"text": "Save*"} finds "&Save As". The !button test keeps later
        // matches from replacing it.
        for (const Control* c : target.visible_controls())
          if (!button && (c->type() == "button" || c->type() == "default-button") &&
              glob(a.text, without_mnemonics(c->text)))
            button = c;
        if (!button) bad("no visible button with text \"" + utf8(a.text) + "\"");
        // Waits for the button the same way usable does.
        if (!ready(button->hwnd)) bad("button \"" + utf8(button->text) + "\" is disabled");
      } else {
        button = &usable(target, a.id);
      }
      // Posted, so that a box the click opens cannot hold the robot up.
      PostMessageW(button->hwnd, BM_CLICK, 0, 0);
      return;
    }
    case Action::Type::Check:
    case Action::Type::Uncheck: {
      const Control& c = usable(target, a.id);
      // A negative checked value is what marks a control without a check state in the snapshot.
      if (c.checked < 0) bad("control " + std::to_string(a.id) + " is not a check box");
      bool want = a.type == Action::Type::Check;
      DWORD type = c.style & BS_TYPEMASK;
      bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      // Clicking a radio button always selects it, so an Uncheck on one cannot be done by a click
      // and is refused.
      if (!want && radio) bad("a radio button cannot be unticked by clicking it");
      auto now = send(c.hwnd, BM_GETCHECK);
      if (!now.ok) bad("control " + std::to_string(a.id) + " does not answer");
      // Sent, not posted, so that what follows sees the new state; a box the
      // click opens only makes the send return early.
      if ((now.value == BST_CHECKED) != want) send(c.hwnd, BM_CLICK);
      return;
    }
    case Action::Type::SetText: {
      const Control& c = usable(target, a.id);
      // WM_SETTEXT passes a pointer to the robot's own string; the system marshals it to the other
      // process.
      if (!send(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a.text.c_str())).ok)
        bad("control " + std::to_string(a.id) + " did not take the text");
      return;
    }
    case Action::Type::Select:
    case Action::Type::DoubleClick: {
      const Control& c = usable(target, a.id);
      if (!c.is_list()) bad("control " + std::to_string(a.id) + " is no list or combo box");
      if (a.type == Action::Type::DoubleClick && c.is_combo())
        bad("a combo box item cannot be double-clicked");
      int index = a.index;
      if (a.by_text) {
        // a.index starts at -1 for text selection because parse_action sets it only for numbers.
        // The loop stops at the first matching item.
        for (size_t i = 0; i < c.items.size() && index < 0; ++i)
          if (glob(a.text, c.items[i])) index = static_cast<int>(i);
        if (index < 0) bad("no item \"" + utf8(a.text) + "\" in control " + std::to_string(a.id));
      } else if (index < 0 || index >= static_cast<int>(c.items.size())) {
        bad("control " + std::to_string(a.id) + " has no item " + std::to_string(index));
      }
      // What a click does: the selection moves, then the owner hears of it.
      // The notifications are posted, so that a box they open cannot hold the
      // robot up.
      HWND parent = GetParent(c.hwnd);
      // The notification carries the id the window reports, as the low word of wParam.
      const int id = GetDlgCtrlID(c.hwnd);
      auto lp = reinterpret_cast<LPARAM>(c.hwnd);
      if (c.is_combo()) {
        // CB_SETCURSEL and LB_SETCURSEL do not notify the owner themselves, so the matching
        // selection-change notification is posted after the send has moved the selection.
        if (!send(c.hwnd, CB_SETCURSEL, static_cast<WPARAM>(index)).ok) bad("the combo box does not answer");
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), lp);
        return;
      }
      if (!send(c.hwnd, LB_SETCURSEL, static_cast<WPARAM>(index)).ok) bad("the list box does not answer");
      PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), lp);
      // A double click is sent as a selection change followed by LBN_DBLCLK, in that order.
      if (a.type == Action::Type::DoubleClick)
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, LBN_DBLCLK), lp);
      return;
    }
    case Action::Type::Picture: {
      // save_picture returns an empty string on success and a reason otherwise.
      const std::string why = save_picture(target.hwnd, a.text);
      if (!why.empty()) bad("no picture of the window: " + why);
      return;
    }
    case Action::Type::Key: {
      HWND to = focus_in(target.hwnd);
      WPARAM vk = a.text == L"escape" ? VK_ESCAPE : VK_RETURN;
      UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
      // lParam holds a repeat count of 1 and the scan code in bits 16 to 23. The key-up adds bits
      // 30 and 31 (previously down, being released) through 0xC0000000.
      PostMessageW(to, WM_KEYDOWN, vk, 1 | (scan << 16));
      PostMessageW(to, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
      return;
    }
    case Action::Type::Close:
      // Same command as the title bar's close button, so the program's own close handling runs.
      PostMessageW(target.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    case Action::Type::Log:
      return;  // the caller logs the window
  }
}

}  // namespace robot
