// What the package commands need of the system besides the archive module's
// files: one body per platform (pkf_host_win32.cpp, pkf_host_posix.cpp), so
// that the commands themselves are one source for pkf.exe and pkf.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::string pkfHostJoin(const std::string& dir, const std::string& name);
// The path to open `path` by: in full for the profile functions (they look
// for a bare name in the Windows directory), spelled as the file system has
// it where names are case-sensitive.
std::string pkfHostAbsolute(const char* path);
bool pkfHostExists(const std::string& path);
bool pkfHostIsDirectory(const std::string& path);
bool pkfHostIsPlainFile(const std::string& path);
// The paths of the plain files directly in `dir`, in the byte order of their
// names, whatever order the file system keeps them in.
std::vector<std::string> pkfHostPlainFiles(const std::string& dir);
bool pkfHostMakeDirectory(const std::string& path);
void pkfHostRemoveDirectory(const std::string& path);
// The value of `option` as the user typed it, in UTF-8 (`given` is the value
// as the program received it); nothing when it cannot be had.
std::optional<std::string> pkfHostUtf8Option(const char* option, const std::string& given);
