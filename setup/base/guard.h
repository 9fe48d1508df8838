// Runs a piece of work so that neither a C++ exception nor a hardware fault
// (access violation, division by zero, ...) escapes it. A fault long-jumps back
// here, skipping the destructors in between, so guard whole steps only.
#pragma once

#include <type_traits>
#include <utility>

// Returns false when the work ended by an exception or a fault.
bool setupGuardCall(void (*fn)(void*), void* arg);

template <class F>
bool setupGuarded(F&& work) {
  using Work = std::remove_reference_t<F>;
  return setupGuardCall([](void* p) { (*static_cast<Work*>(p))(); },
                        const_cast<void*>(static_cast<const void*>(&work)));
}

// Runs the body of a procedure that system code calls: a window, dialog or
// page procedure, a subclass procedure, a callback. Neither a C++ exception
// nor a fault can travel back through the system frames that called it (the
// unwinder knows only our own frames), so one that escapes the body stops
// here: every modal loop is asked to end (a quit message, which each loop
// hands on to the one around it), the procedure answers `fallback`, and
// setupRaiseEscaped() hands the failure to the program's guard once the
// system code has returned.
void setupNoteEscaped();
template <class R, class F>
R setupBoundary(R fallback, F&& body) {
  R result = fallback;
  if (setupGuarded([&] { result = body(); })) return result;
  setupNoteEscaped();
  return fallback;
}

// Throws when a boundary stopped an exception or a fault since the last call,
// after taking away the quit message it left. Every guard calls it when its
// work returns, so the innermost guard around a boundary reports it.
void setupRaiseEscaped();
