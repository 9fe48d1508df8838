/*
 * Formats with vsnprintf, which truncates and NUL-terminates within msgSize when msgSize is
 * nonzero.
 */
#include "pkf_message.h"

#include <cstdarg>
#include <cstdio>

void pkfMessage(char* msg, std::size_t msgSize, const char* format, ...) {
  if (msg == nullptr || msgSize == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, msgSize, format, args);
  va_end(args);
}
