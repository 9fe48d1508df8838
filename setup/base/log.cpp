/*
 * Keeps the one open log file in a file-scope owner that the open functions replace; each event is
 * formatted into a fixed buffer and written as one line, and every write is skipped while no file
 * is open.
 */
#include "base/log.h"

#include <windows.h>

#include <cstdarg>

#include "base/handles.h"
#include "base/pathrules.h"
#include "base/text.h"

namespace {

UniqueFile logFile;

bool writeLine(const char* kind, const char* text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FixedText<4200> line;
  line.format("%04u-%02u-%02u %02u:%02u:%02u.%03u %s: ", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, now.wMilliseconds, kind);
  // CR is dropped and LF is written as a backslash followed by n, so a multi-line text stays one
  // record; a null text logs an empty one.
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n')
      line.append("\\n");
    else if (*c != '\r')
      line.append(std::string_view(c, 1));
  }
  line.append("\r\n");
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(line.size());
  // Success needs every byte written; a short write counts as failure.
  return WriteFile(logFile.get(), line.c_str(), size, &written, nullptr) && written == size;
}

bool openAndWrite(const char* path, const char* firstLine, DWORD flags, bool shared) {
  // OPEN_ALWAYS creates a missing file, FILE_APPEND_DATA without write access puts every write at
  // the end, and FILE_SHARE_READ lets others read the log while it is open.
  logFile.reset(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!logFile) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (shared && (!GetFileInformationByHandle(logFile.get(), &info) || info.nNumberOfLinks > 1 ||
                 (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !pathHasTrustedOwner(path))) {
    logFile.reset();
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (writeLine("log", firstLine)) return true;
  // Closing the handle may change the last error, so the write's error is saved and put back for
  // the caller.
  const DWORD error = GetLastError();
  logFile.reset();
  SetLastError(error);
  return false;
}

}  // namespace

bool logOpen(const char* path, const char* firstLine) { return openAndWrite(path, firstLine, 0, false); }

bool logOpenShared(const char* path, const char* firstLine) {
  return openAndWrite(path, firstLine, FILE_FLAG_OPEN_REPARSE_POINT, true);
}

void logClose() { logFile.reset(); }

bool logActive() { return static_cast<bool>(logFile); }

void logEvent(const char* kind, const char* text) {
  if (logFile) writeLine(kind, text);
}

void logEventF(const char* kind, const char* format, ...) {
  if (!logFile) return;
  va_list ap;
  va_start(ap, format);
  FixedText<2048> text;
  text.formatList(format, ap);
  va_end(ap);
  writeLine(kind, text.c_str());
}

void logRestartMark(const char* path, bool ok) {
  if (ok)
    logEventF("file", "in use, deleted at the next restart: %s", path);
  else
    logEventF("file", "in use, cannot be marked for deletion at the next restart (%lu): %s", GetLastError(), path);
}
