#include "base/guard.h"

#include <windows.h>

#include <csetjmp>

namespace {

// A boundary stopped an exception or a fault that setupRaiseEscaped has not
// handed on yet.
bool escaped = false;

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
  // Windows 2000 has no vectored handlers (the shipped binaries look the
  // function up at run time): there the unhandled-exception filter alone
  // brings a fault back to its guard.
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
    // What a boundary inside the work stopped is this guard's to report.
    setupRaiseEscaped();
  } catch (...) {
    ok = false;
  }
  activeGuard = outer;
  return ok;
}

void setupNoteEscaped() {
  escaped = true;
  PostQuitMessage(0);
}

namespace {
struct EscapedFromBoundary {};
}  // namespace

void setupRaiseEscaped() {
  if (!escaped) return;
  escaped = false;
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  throw EscapedFromBoundary{};
}
