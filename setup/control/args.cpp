/*
 * Reads command-line switches into ctx and picks the interface language.
 */
#include <windows.h>

#include <cstring>

#include "base/context.h"
#include "control/options.h"
#include "control/startup.h"

void setupParseArg(const char* arg) {
  if (!arg) return;
  bool known = true;
  if (lstrcmpiA(arg, "-ip") == 0)
    ctx.runInstprep = true;
  else if (lstrcmpiA(arg, "-nc") == 0)
    ctx.testCopy = true;
  else if (lstrcmpiA(arg, "-en") == 0)
    ctx.forceEnglish = true;
  else if (lstrcmpiA(arg, "-nr") == 0)
    ctx.removeEnabled = false;
  else if (std::strncmp(arg, "-ni", 3) != 0)
    known = setupParseRunOption(arg);
  // This prefix check is case-sensitive, unlike the switches above: "-niSERVER" turns on network
  // mode with target SERVER, and a longer name is stored cut and flagged.
  if (std::strncmp(arg, "-ni", 3) == 0) {
    ctx.networkMode = true;
    if (arg[3] != '\0') {
      ctx.targetComputer.assign(arg + 3);
      ctx.targetComputerCut = std::strlen(arg + 3) >= ctx.targetComputer.capacity;
    }
  }
  // Other arguments are ignored, but an unattended run refuses them.
  if (!known) setupNoteUnknownArg(arg);
}

void setupChooseLanguage() {
  // Russian text stays only when the ANSI code page is 1251 and -en was not given; english is
  // never cleared here.
  if (ctx.forceEnglish || GetACP() != 1251) ctx.english = true;
}
