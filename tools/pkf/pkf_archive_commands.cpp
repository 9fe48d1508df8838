/*
 * Runs the create, list and extract commands through the archive module, which writes any failure
 * into a local message buffer that pkfToolFailed then reports. Create and extract drive a progress
 * line on the error stream only when it is shown, sizing its total from the source files or the
 * archive itself; list and extract print each returned name on its own line.
 */
#include <cstring>
#include <string>

#include "pkf.h"
#include "pkf_commands.h"
#include "pkf_file.h"
#include "pkf_progress.h"
#include "pkf_names.h"

namespace {

std::uint64_t fileSize(const char* path) {
  PkfFile file;
  PkfFileInfo info;
  // A file that cannot be opened or sized adds zero to the progress total.
  return file.openRead(path) && file.info(info) ? info.size : 0;
}

void printList(std::FILE* out, const char* list) {
  for (const char* item : PkfNames(list)) std::fprintf(out, "%s\n", item);
}

}  // namespace

int pkfCommandCreate(std::span<char*> args, const PkfToolIo& io) {
  const char* archive = args[0];
  PkfNamesBuilder sources;
  for (const char* path : args.subspan(1)) sources.add(path);
  char msg[pkfToolMessageSize] = "";
  PkfProgressLine progress(io.err, "creating");
  if (progress.shown()) {
    std::uint64_t total = 0;
    for (const char* path : args.subspan(1)) total += fileSize(path);
    progress.setTotal(total);
  }
  if (!pkfCreate(archive, sources.data(), msg, sizeof msg,
                 progress.shown() ? PkfProgressLine::update : nullptr, &progress))
    return pkfToolFailed(io, msg);
  return pkfExitDone;
}

int pkfCommandList(std::span<char*> args, const PkfToolIo& io) {
  char msg[pkfToolMessageSize] = "";
  PkfNameList names = pkfList(args[0], msg, sizeof msg);
  if (!names) return pkfToolFailed(io, msg);
  printList(io.out, names.get());
  return pkfExitDone;
}

int pkfCommandExtract(std::span<char*> args, const PkfToolIo& io) {
  const char* archive = args[0];
  char msg[pkfToolMessageSize] = "";
  PkfNameList paths;
  {
    PkfProgressLine progress(io.err, "extracting");
    if (progress.shown()) progress.setTotal(fileSize(archive));
    paths = pkfExtractAll(archive, args[1], msg, sizeof msg,
                          progress.shown() ? PkfProgressLine::update : nullptr, &progress);
  }
  if (!paths) return pkfToolFailed(io, msg);
  printList(io.out, paths.get());
  return pkfExitDone;
}
