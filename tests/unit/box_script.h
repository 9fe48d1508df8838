// Answers the installer's message boxes from a script inside unit tests and
// keeps what each box showed. A box the script does not expect fails the test.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/box.h"

struct ShownBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

class BoxScript {
 public:
  BoxScript() {
    current() = this;
    guiSetBoxFunction(&BoxScript::show);
    guiSetYesNoAllFunction(&BoxScript::yesNoAll);
  }
  ~BoxScript() {
    guiSetBoxFunction(nullptr);
    guiSetYesNoAllFunction(nullptr);
    current() = nullptr;
  }
  BoxScript(const BoxScript&) = delete;
  BoxScript& operator=(const BoxScript&) = delete;

  void answer(int button) { answers_.push_back(button); }
  // Yes/No/All questions are kept with type kYesNoAll; answer 1, 0 or -1.
  static constexpr UINT kYesNoAll = 0xFFFFFFFF;
  // Runs before the next box is answered (e.g. to release a file in use).
  void beforeNextAnswer(std::function<void()> fn) { hook_ = std::move(fn); }
  const std::vector<ShownBox>& shown() const { return shown_; }

 private:
  static BoxScript*& current() {
    static BoxScript* script = nullptr;
    return script;
  }
  static int yesNoAll(const char* caption, const char* text) {
    return show(nullptr, text, caption, kYesNoAll);
  }
  static int show(HWND owner, const char* text, const char* caption, UINT type) {
    BoxScript* s = current();
    if (s->hook_) std::exchange(s->hook_, nullptr)();
    s->shown_.push_back({owner, text ? text : "", caption ? caption : "", type});
    if (s->answers_.empty()) {
      ADD_FAILURE() << "unexpected box: " << (text ? text : "");
      return IDOK;
    }
    const int a = s->answers_.front();
    s->answers_.pop_front();
    return a;
  }
  std::deque<int> answers_;
  std::function<void()> hook_;
  std::vector<ShownBox> shown_;
};
