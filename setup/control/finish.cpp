/*
 * Turns the ticked finish actions into work once setup is done: each command has "*1" replaced by
 * the installation directory, then its first letter chooses between opening the rest through the
 * shell (R) and starting the service it names (S).
 */
#include "control/finish.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "base/context.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/box.h"
#include "engine/install/services.h"
#include "script/script.h"

// Writes at most size-1 characters before the terminator. For example, "R*1\readme.txt" with the
// directory "C:\App" gives "RC:\App\readme.txt", and "*x" vanishes.
void setupExpandText(const char* command, char* out, unsigned size) {
  unsigned n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  for (const char* p = command; *p && n + 1 < size; ++p) {
    if (*p != '*') {
      put(*p);
      continue;
    }
    if (p[1] == '1') {
      for (const char* d = ctx.installDir.c_str(); *d; ++d) put(*d);
      ++p;
    } else if (p[1] != '\0') {
      ++p;  // "*" and the character after it are dropped
    }
  }
  out[n] = '\0';
}

void setupShellOpen(const char* path) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success as a value above 32; a lower value is its error code, shown in
  // the box.
  if (result > 32) return;
  guiErrorBoxF(
      tr("ShellExecute(): Cannot open file (%s) %u!", "ShellExecute(): Ошибка открытия файла (%s) %u!"), path,
      static_cast<unsigned>(result));
}

void setupExpandCommand(const char* command) {
  char text[1024];
  setupExpandText(command, text, sizeof text);
  // Letter case does not matter here, and any other first letter does nothing.
  if (text[0] == 'R' || text[0] == 'r')
    setupShellOpen(text + 1);
  else if (text[0] == 'S' || text[0] == 's')
    setupStartSvcByName(text + 1);
}

void setupRunFinishActions() {
  for (const FinishAction& action : ctx.finishActions)
    if (!action.caption.empty() && action.ticked) {
      logEventF("finish", "%s: %s", action.caption.c_str(), action.command.c_str());
      setupExpandCommand(action.command.c_str());
    }
}
