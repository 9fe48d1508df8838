// One function per pkf command; args are the arguments after the command name.
#pragma once

#include <cstdio>
#include <span>

struct PkfToolIo {
  std::FILE* out;
  std::FILE* err;
};

inline constexpr int pkfExitDone = 0;
inline constexpr int pkfExitFailed = 1;
inline constexpr int pkfExitUsage = 2;

// Room for the archive module's messages, paths included.
inline constexpr std::size_t pkfToolMessageSize = 2048;

using PkfCommandFn = int (*)(std::span<char*> args, const PkfToolIo& io);

struct PkfCommand {
  const char* name;
  // Accepted argument counts; maxArgs -1 means no upper bound.
  int minArgs;
  int maxArgs;
  PkfCommandFn run;
};

int pkfCommandCreate(std::span<char*> args, const PkfToolIo& io);
int pkfCommandList(std::span<char*> args, const PkfToolIo& io);
int pkfCommandExtract(std::span<char*> args, const PkfToolIo& io);
int pkfCommandPack(std::span<char*> args, const PkfToolIo& io);
int pkfCommandStamp(std::span<char*> args, const PkfToolIo& io);

// Reports a module failure and gives the exit status for it.
int pkfToolFailed(const PkfToolIo& io, const char* msg);
