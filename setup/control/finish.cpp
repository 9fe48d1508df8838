#include "control/finish.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "control/context.h"
#include "control/lang.h"
#include "gui/msgbox.h"
#include "install/services.h"
#include "script/script.h"

void setupAddFinishAction(const char* text) {
  const char* bar = std::strchr(text, '|');
  if (!bar) return;
  const std::string_view caption(text, static_cast<std::size_t>(bar - text));
  const char* command = bar + 1;
  if (ctx.networkMode) {
    // A program cannot be started on the remote computer from here.
    std::string upper(command);
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const std::size_t exe = upper.find(".EXE");
    if (exe != std::string::npos && exe + 4 == upper.size()) return;
  }
  if ((command[0] == 'S' || command[0] == 's') && !ctx.installServices) return;
  for (FinishAction& action : ctx.finishActions) {
    if (!action.caption.empty()) continue;
    action.caption.assign(caption);
    action.command.assign(command);
    action.ticked = 0;
    return;
  }
}

void setupReadFinishActions() {
  setupForEachListLine(ctx.setupScriptPath.c_str(), ctx.english ? "InstdRunsE" : "InstdRuns", 4096, 299,
                       [](std::string_view, std::string_view rest) {
                         const std::string text(rest);
                         setupAddFinishAction(text.c_str());
                       });
}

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
  if (result > 32) return;
  FixedText<1400> msg;
  msg.format(tr("ShellExecute(): Cannot open file (%s) %u!", "ShellExecute(): Ошибка открытия файла (%s) %u!"), path,
             static_cast<unsigned>(result));
  guiErrorBox(msg.c_str());
}

void setupExpandCommand(const char* command) {
  char text[1024];
  setupExpandText(command, text, sizeof text);
  if (text[0] == 'R' || text[0] == 'r')
    setupShellOpen(text + 1);
  else if (text[0] == 'S' || text[0] == 's')
    setupStartSvcByName(text + 1);
}

void setupRunFinishActions() {
  for (const FinishAction& action : ctx.finishActions)
    if (!action.caption.empty() && action.ticked) setupExpandCommand(action.command.c_str());
}
