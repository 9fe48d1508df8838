#include <windows.h>

#include <cstring>

#include "base/context.h"
#include "control/startup.h"

void setupParseArg(const char* arg) {
  if (!arg) return;
  if (lstrcmpiA(arg, "-ip") == 0) ctx.runInstprep = true;
  if (lstrcmpiA(arg, "-nc") == 0) ctx.testCopy = true;
  if (std::strncmp(arg, "-ni", 3) == 0) {
    ctx.networkMode = true;
    if (arg[3] != '\0') {
      ctx.targetComputer.assign(arg + 3);
      ctx.targetComputerCut = std::strlen(arg + 3) >= ctx.targetComputer.capacity;
    }
  }
  if (lstrcmpiA(arg, "-en") == 0) ctx.forceEnglish = true;
  if (lstrcmpiA(arg, "-nr") == 0) ctx.removeEnabled = false;
}

void setupChooseLanguage() {
  if (ctx.forceEnglish || GetACP() != 1251) ctx.english = true;
}
