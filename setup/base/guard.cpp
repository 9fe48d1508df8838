#include "base/guard.h"

#include <windows.h>

#include <csetjmp>

namespace {

// The innermost active guard; guards nest (the main flow holds the start-up
// steps' guards).
std::jmp_buf* activeGuard = nullptr;

bool isFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
      return true;
  }
  return false;
}

bool inOwnModule(const void* address) {
  // System libraries raise and handle faults of their own (probing pointers,
  // for one); only faults in our code are taken at first chance. Anything else
  // reaches the unhandled-exception filter below if nobody handles it.
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(address, &mbi, sizeof mbi)) return false;
  return mbi.AllocationBase == GetModuleHandleA(nullptr);
}

[[noreturn]] void backToGuard() { std::longjmp(*activeGuard, 1); }

LONG CALLBACK firstChance(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  if (activeGuard && isFault(rec->ExceptionCode) && inOwnModule(rec->ExceptionAddress))
    backToGuard();
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI lastChance(EXCEPTION_POINTERS* info) {
  if (activeGuard) backToGuard();
  return EXCEPTION_CONTINUE_SEARCH;
}

void installHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  AddVectoredExceptionHandler(1, firstChance);
  SetUnhandledExceptionFilter(lastChance);
}

}  // namespace

bool setupGuardCall(void (*fn)(void*), void* arg) {
  installHandlersOnce();
  std::jmp_buf here;
  std::jmp_buf* volatile outer = activeGuard;
  if (setjmp(here) != 0) {
    activeGuard = outer;
    return false;
  }
  activeGuard = &here;
  bool ok = true;
  try {
    fn(arg);
  } catch (...) {
    ok = false;
  }
  activeGuard = outer;
  return ok;
}
