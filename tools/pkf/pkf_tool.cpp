#include "pkf_tool.h"

#include <array>
#include <cstring>

#include "pkf_commands.h"

namespace {

// Commands that build packages are added here beside the archive commands.
constexpr std::array<PkfCommand, 3> commands = {{
    {"create", 2, -1, pkfCommandCreate},
    {"list", 1, 1, pkfCommandList},
    {"extract", 2, 2, pkfCommandExtract},
}};

constexpr const char* usage =
    "usage: pkf create ARCHIVE FILE...\n"
    "       pkf list ARCHIVE\n"
    "       pkf extract ARCHIVE DIR\n"
    "       pkf --help\n"
    "\n"
    "  create   make ARCHIVE anew from the FILEs, in the order given\n"
    "  list     print the entry names of ARCHIVE, one a line\n"
    "  extract  extract every entry of ARCHIVE into the existing directory DIR\n"
    "           and print each extracted path, one a line\n";

}  // namespace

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
      if (count < command.minArgs || (command.maxArgs >= 0 && count > command.maxArgs)) break;
      return command.run(std::span<char*>(argv + 2, static_cast<std::size_t>(count)), io);
    }
  }
  std::fputs(usage, err);
  return pkfExitUsage;
}
