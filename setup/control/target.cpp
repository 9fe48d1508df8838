// The target computer of a network installation, named on the command line
// or chosen in the computer browser.
#include <windows.h>

#include "base/box.h"
#include "base/context.h"
#include "base/lang.h"
#include "control/startup.h"
#include "engine/network/remote.h"
#include "gui/netbrowser.h"

int setupNSelectComputer() {
  if (ctx.targetComputer.empty()) {
    DWORD size = static_cast<DWORD>(ctx.targetComputer.capacity);
    if (!enumSelectComputer(nullptr, ctx.targetComputer.data(), &size, nullptr)) return 0;
    ctx.targetComputer.seal();
  }
  if (ctx.targetComputer.empty()) {
    guiShowBox(nullptr, tr("Computer name not selected!", "Имя компьютера не выбрано!"), guiNetworkCaption(),
               MB_ICONERROR);
    return 0;
  }
  const bool bare = ctx.targetComputer.c_str()[0] != '\\';
  // A name that would not fit whole with its backslashes would name another
  // computer: refused rather than cut.
  if (ctx.targetComputerCut || (bare && ctx.targetComputer.size() + 2 >= ctx.targetComputer.capacity)) {
    guiShowBox(nullptr,
               tr("The computer name is too long!", "Слишком длинное имя компьютера!"),
               guiNetworkCaption(), MB_ICONERROR);
    return 0;
  }
  if (bare) {
    FixedText<260> name(ctx.targetComputer);
    ctx.targetComputer.format("\\\\%s", name.c_str());
  }
  return 1;
}
