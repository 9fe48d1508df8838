// Runs a piece of clean-up when a scope ends, however it ends: for the
// set-and-restore pairs that have no handle to own.
#pragma once

#include <utility>

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F fn) : fn_(std::move(fn)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (active_) fn_();
  }
  void release() { active_ = false; }

 private:
  F fn_;
  bool active_ = true;
};

template <class F>
ScopeExit<F> scopeExit(F fn) {
  return ScopeExit<F>(std::move(fn));
}
