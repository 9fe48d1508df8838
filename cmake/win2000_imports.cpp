// Linked into every binary we ship (setup.exe and the package's programs and
// libraries). The compiler's runtime, linked in statically, calls a few
// kernel32 functions that Windows 2000 does not export, and an import of one
// of them keeps the binary from loading there at all. Their import slots are
// defined here instead, so the linker takes no import for them, and each is
// looked up at run time with a fall-back for an older Windows.
#include <windows.h>

namespace {

template <class Fn>
Fn kernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

// Before Vista: the 32-bit count, widened across its wrap every 49.7 days
// (the runtime calls it only from the program's one thread).
ULONGLONG WINAPI tickCount64() {
  using Fn = ULONGLONG(WINAPI*)();
  static const Fn real = kernelFunction<Fn>("GetTickCount64");
  if (real) return real();
  static DWORD last = 0;
  static ULONGLONG wraps = 0;
  const DWORD now = GetTickCount();
  if (now < last) wraps += 1ull << 32;
  last = now;
  return wraps + now;
}

// Before XP there are no vectored handlers: none is added, and the callers
// are told so (no handle).
PVOID WINAPI addVectoredHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  using Fn = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
  static const Fn real = kernelFunction<Fn>("AddVectoredExceptionHandler");
  return real ? real(first, handler) : nullptr;
}

ULONG WINAPI removeVectoredHandler(PVOID handle) {
  using Fn = ULONG(WINAPI*)(PVOID);
  static const Fn real = kernelFunction<Fn>("RemoveVectoredExceptionHandler");
  return real && handle ? real(handle) : 0;
}

}  // namespace

// The import slots, under the names the import library would give them.
extern "C" ULONGLONG(WINAPI* const tickCount64Slot)() __asm__("__imp__GetTickCount64@0") = tickCount64;
extern "C" PVOID(WINAPI* const addVectoredHandlerSlot)(ULONG, PVECTORED_EXCEPTION_HANDLER) __asm__(
    "__imp__AddVectoredExceptionHandler@8") = addVectoredHandler;
extern "C" ULONG(WINAPI* const removeVectoredHandlerSlot)(PVOID) __asm__("__imp__RemoveVectoredExceptionHandler@4") =
    removeVectoredHandler;
