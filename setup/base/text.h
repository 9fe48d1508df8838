// Fixed-size text fields of the setup state. Every write cuts to the field's
// size (terminator included), so no writer can overrun a field.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

template <std::size_t N>
class FixedText {
  static_assert(N > 1);

 public:
  static constexpr std::size_t capacity = N;  // bytes, terminator included

  FixedText() = default;
  FixedText(std::string_view v) { assign(v); }  // NOLINT: implicit by design
  FixedText& operator=(std::string_view v) {
    assign(v);
    return *this;
  }

  void assign(std::string_view v) {
    const std::size_t n = v.size() < N - 1 ? v.size() : N - 1;
    std::memmove(buf_, v.data(), n);
    buf_[n] = '\0';
  }
  void append(std::string_view v) {
    const std::size_t len = size();
    const std::size_t room = N - 1 - len;
    const std::size_t n = v.size() < room ? v.size() : room;
    std::memmove(buf_ + len, v.data(), n);
    buf_[len + n] = '\0';
  }
  // printf into the field, cut to its size.
  void format(const char* fmt, ...) __attribute__((format(gnu_printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    formatList(fmt, ap);
    va_end(ap);
  }
  void formatList(const char* fmt, va_list ap) { std::vsnprintf(buf_, N, fmt, ap); }
  void clear() { buf_[0] = '\0'; }

  // For calls that fill a buffer of `capacity` bytes; seal() afterwards makes
  // sure a call that wrote no terminator cannot leave the field open.
  char* data() { return buf_; }
  void seal() { buf_[N - 1] = '\0'; }

  const char* c_str() const { return buf_; }
  std::string_view view() const { return std::string_view(buf_, size()); }
  std::size_t size() const { return std::strlen(buf_); }
  bool empty() const { return buf_[0] == '\0'; }
  char back() const {
    const std::size_t n = size();
    return n ? buf_[n - 1] : '\0';
  }
  operator std::string_view() const { return view(); }  // NOLINT

 private:
  char buf_[N] = {};
};
