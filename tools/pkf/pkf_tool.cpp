/*
 * Runs the pkf command line in-process. A lone --help prints the usage to the output stream.
 * Otherwise the first argument picks a command from the table, and its argument-count bounds are
 * checked before its handler gets the remaining arguments. An unknown command, a wrong count or a
 * handler returning the usage status prints the usage to the error stream and returns the usage
 * status.
 */
#include "pkf_tool.h"

#include <array>
#include <cstring>

#include "pkf_commands.h"

namespace {

// Commands that build packages are added here beside the archive commands.
constexpr PkfCommand commands[] = {
    {"create", 2, -1, pkfCommandCreate},
    {"list", 1, 1, pkfCommandList},
    {"extract", 2, 2, pkfCommandExtract},
    {"pack", 3, 6, pkfCommandPack},
    {"stamp", 4, -1, pkfCommandStamp},
};

constexpr const char* usage =
    "usage: pkf create ARCHIVE FILE...\n"
    "       pkf list ARCHIVE\n"
    "       pkf extract ARCHIVE DIR\n"
    "       pkf pack SCRIPT SECTIONS_DIR OUT.pkf [--cprt N] [--best]\n"
    "       pkf stamp SETUP_EXE OUT_EXE --package PKF [--cprt N] [--name TEXT]\n"
    "                 [--name-ru TEXT] [--long-name TEXT] [--long-name-ru TEXT]\n"
    "                 [--reg-value NAME] [--drop-signature]\n"
    "       pkf --help\n"
    "\n"
    "  create   make ARCHIVE anew from the FILEs, in the order given\n"
    "  list     print the entry names of ARCHIVE, one a line\n"
    "  extract  extract every entry of ARCHIVE into the existing directory DIR\n"
    "           and print each extracted path, one a line\n"
    "  pack     make the package of the setup script SCRIPT: one section archive\n"
    "           per section of its [ISections], from SECTIONS_DIR\\<section>\\\n"
    "           (--best: smaller, slower to make, LZO1X-999)\n"
    "  stamp    copy the installer SETUP_EXE to OUT_EXE with the package and the\n"
    "           product identity in its resources (a signed SETUP_EXE only with\n"
    "           --drop-signature: sign the stamped installer instead)\n"
    ;

}  // namespace

// Prints msg on its own line to the error stream and gives the failed status.
int pkfToolFailed(const PkfToolIo& io, const char* msg) {
  std::fprintf(io.err, "%s\n", msg);
  return pkfExitFailed;
}

int pkfToolRun(int argc, char** argv, std::FILE* out, std::FILE* err) {
  PkfToolIo io{out, err};
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, out);
    return pkfExitDone;
  }
  if (argc >= 2) {
    for (const PkfCommand& command : commands) {
      if (std::strcmp(argv[1], command.name) != 0) continue;
      int count = argc - 2;
      // A maxArgs of -1 means no upper bound; pack with 2 arguments falls below its minimum of 3
      // and breaks out to the usage text.
      if (count < command.minArgs || (command.maxArgs >= 0 && count > command.maxArgs)) break;
      const int status = command.run(std::span<char*>(argv + 2, static_cast<std::size_t>(count)), io);
      // A handler's usage status is not returned here, so the usage text is printed first.
      if (status != pkfExitUsage) return status;
      break;
    }
  }
  std::fputs(usage, err);
  return pkfExitUsage;
}
