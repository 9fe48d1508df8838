// The pkf command-line tool, callable in-process: returns the exit status
// (0 done, 1 failed with the archive module's message, 2 wrong usage).
#pragma once

#include <cstdio>

int pkfToolRun(int argc, char** argv, std::FILE* out, std::FILE* err);
