// The file work of one installation as a plan: a list of file actions built
// from the package's listings and the answers to the questions, carried out
// by staging each file beside its target, committed only once every file is
// staged, and undone from the same list when the installation fails.
#pragma once

#include <windows.h>

#include <functional>
#include <span>

#include "base/text.h"

enum class FileAction {
  stage,    // a new file: written beside its target, then put in place
  replace,  // an existing file replaced; the old one kept beside it until the end
  keep,     // the existing file stays (the section keeps files, or the user said so)
  skip,     // nothing to do (a file of the test copy's directory that is not ours)
  remove,   // the test copy: written and removed again
};

struct PlannedFile {
  FileAction action = FileAction::skip;
  FixedText<520> target;
  FixedText<560> staged;  // the new bytes, until committed
  FixedText<560> kept;    // the old file, once committed
  bool committed = false;
};

// The copy step: plans, stages and commits every selected section. Any
// failure or refusal leaves the installation directory as it was.
int instCopyFiles();
// Stages and commits one more file that the installation makes itself (the
// uninstaller), undone and finished with the others: `make` writes it at the
// name it is given, failing with ERROR_FILE_EXISTS where a file is; `source`
// names it in messages. Shows its failure.
int instPlaceMadeFile(const char* target, const char* source, const std::function<bool(const char* staged)>& make);
// For a file the installation writes in place by other means (a shortcut):
// an existing one steps aside, kept until the end; undone with the others.
void instSetAside(const char* path);
// fsCreatePath that remembers the directories it made, for the undo.
bool instCreateDirs(const char* path, SECURITY_ATTRIBUTES* sa);
// Puts every replaced file back, removes what was new and the directories
// made; 1 when everything went back, else 0 after saying what did not.
int instRollBackFiles();
// After a successful installation: the old files kept beside their targets
// are deleted (one still held at the next restart, logged).
void instFinishFiles();
// The plan of this run so far.
std::span<const PlannedFile> instPlannedFiles();
// Starts an empty plan (each installation has its own).
void instNewPlan();
