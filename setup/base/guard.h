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
