// A progress line on standard error, shown only when that is a terminal.
#pragma once

#include <cstdint>
#include <cstdio>

class PkfProgressLine {
 public:
  PkfProgressLine(std::FILE* err, const char* verb);
  ~PkfProgressLine();
  PkfProgressLine(const PkfProgressLine&) = delete;
  PkfProgressLine& operator=(const PkfProgressLine&) = delete;

  bool shown() const { return shown_; }
  void setTotal(std::uint64_t total) { total_ = total; }
  // Matches PkfProgressFn with this object as its data.
  static void update(void* self, std::uint64_t done);

 private:
  std::FILE* err_;
  const char* verb_;
  std::uint64_t total_ = 0;
  int percent_ = -1;
  bool shown_;
};
