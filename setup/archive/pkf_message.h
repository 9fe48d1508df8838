#pragma once

#include <cstddef>

// Formats a message into the caller's buffer, truncated to its size; writes
// nothing when the buffer is null or its size is 0.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void pkfMessage(char* msg, std::size_t msgSize, const char* format, ...);
