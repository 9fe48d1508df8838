// Every user-visible text is an English/Russian pair chosen at the place of use.
// Sources are UTF-8; the compiler turns literals into code page 1251.
#pragma once

#include "context.h"

inline const char* tr(const char* english, const char* russian) {
  return ctx.english ? english : russian;
}
