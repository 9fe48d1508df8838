// Owners for COM: an interface pointer (Release on destruction) and the
// thread's initialisation.
#pragma once

#include <objbase.h>

#include <utility>

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { reset(); }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For calls that hand out an interface through a T** or void** argument.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The COM initialisations of the program's one thread: each successful
// CoInitialize is undone once, when the owner leaves or goes.
class ComApartment {
 public:
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ComApartment& operator=(ComApartment&& o) noexcept {
    if (this != &o) {
      leave();
      count_ = std::exchange(o.count_, 0);
    }
    return *this;
  }
  ~ComApartment() { leave(); }

  void enter() {
    if (SUCCEEDED(CoInitialize(nullptr))) ++count_;
  }
  void leave() {
    for (; count_ > 0; --count_) CoUninitialize();
  }

 private:
  int count_ = 0;
};
