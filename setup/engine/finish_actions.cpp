/*
 * Reads the setup script's finish-action list, English or not, into the free slots of
 * ctx.finishActions. Each line reads "caption|command". A line without a bar is ignored, and once
 * every slot is taken, further actions are dropped.
 */
#include "engine/finish_actions.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/context.h"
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
    // Skips only a command that ends in ".EXE" in any case. "tool.exe /q" ends in " /q", so it is
    // kept.
    if (exe != std::string::npos && exe + 4 == upper.size()) return;
  }
  // A command beginning with S or s is dropped unless services are being installed.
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

bool setupFinishActionOffered(const FinishAction& action) {
  const char letter = action.command.c_str()[0];
  // An action needs a caption; S commands are also withheld without NT.
  return !action.caption.empty() && (ctx.isNT || (letter != 's' && letter != 'S'));
}
