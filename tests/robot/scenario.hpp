// The robot's scenario: rules that answer windows whenever they appear, and
// steps that drive windows one after the other. See README.md for the format.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture.hpp"
#include "json.hpp"

namespace robot {

struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Glob match on the whole text: '*' any run of characters (new lines too),
// '?' any one character; everything else literally, case-sensitive.
bool glob(std::wstring_view pattern, std::wstring_view text);

// Which window states a rule or step applies to. Absent fields match anything.
struct Matcher {
  std::optional<Kind> kind;
  std::optional<std::wstring> caption, text, cls;
  std::vector<int> controls;  // each must be visible somewhere in the window
  std::optional<int> template_id;

  bool matches(const Snapshot& s) const;
};

struct Action {
  enum class Type { Press, Check, Uncheck, SetText, Select, DoubleClick, Key, Close, Log, Picture };
  Type type = Type::Log;
  int id = 0;          // the control (Press by id or role, Check, Uncheck, SetText, Select...)
  bool by_text = false;  // Press, Select: find the button or item by its text (glob)
  int index = -1;      // Select, DoubleClick: the item's position when not by text
  std::wstring text;   // Press/Select by text: the glob; SetText: the text; Key: the key;
                       // Picture: the file
  std::string label;   // Log: the label on the logged line
  Json source;         // the action as written, for the log
};

struct Rule {
  Matcher when;
  std::vector<Action> actions;
  bool once = false;
  std::string name;
  int fired = 0;
};

struct Scenario {
  std::vector<Rule> rules;  // tried in order for every new window state
  std::vector<Rule> steps;  // each waits for its window, acts once, in order
  size_t next_step = 0;

  static Scenario parse(const Json& j);
};

// Carries out an action on a window as a user would. Throws ScenarioError
// when it cannot (no such control, disabled, not a check box...).
void perform(const Action& a, const Snapshot& target);

}  // namespace robot
