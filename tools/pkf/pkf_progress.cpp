/*
 * Shows a percentage on the error stream, redrawn in place with carriage returns and only when
 * that stream is a terminal; update is a progress callback taking the object as its data.
 */
#include "pkf_progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

PkfProgressLine::PkfProgressLine(std::FILE* err, const char* verb)
    : err_(err), verb_(verb), shown_(isTerminal(err)) {}

PkfProgressLine::~PkfProgressLine() {
  if (shown_ && percent_ >= 0) std::fprintf(err_, "\r%*s\r", 40, "");
}

void PkfProgressLine::update(void* self, std::uint64_t done) {
  auto* line = static_cast<PkfProgressLine*>(self);
  if (!line->shown_) return;
  // A zero total reads as 100; 50 of 200 gives 25.
  int percent = line->total_ == 0 ? 100 : static_cast<int>(done * 100 / line->total_);
  if (percent > 100) percent = 100;
  if (percent == line->percent_) return;
  line->percent_ = percent;
  std::fprintf(line->err_, "\rpkf: %s %3d%%", line->verb_, percent);
  std::fflush(line->err_);
}
