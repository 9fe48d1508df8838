// The options of an unattended run and of the log, beside the classic ones
// that setupParseArg applies to the setup state.
#pragma once

#include "base/text.h"

enum class UninstallOption { none, normal, full };

struct RunOptions {
  bool help = false;             // "-?"
  bool logGiven = false;         // "-log:FILE"
  FixedText<520> logPath;
  bool dirGiven = false;         // "-dir:PATH"
  FixedText<520> dir;
  bool sectionsGiven = false;    // "-sections:NAME,NAME"
  FixedText<1024> sections;
  bool noServices = false;       // "-noservices"
  bool overwrite = false;        // "-overwrite"
  bool finishGiven = false;      // "-finish:N,N"
  FixedText<64> finish;
  UninstallOption uninstall = UninstallOption::none;  // "-uninstall", "-uninstall:full"
  FixedText<128> firstUnknown;   // the first argument that is no option
  FixedText<128> firstUnattended;  // the first option that needs "-s"
};

RunOptions& setupRunOptions();

// Takes one argument if it is an option of this module; false otherwise.
bool setupParseRunOption(const char* arg);
// Notes an argument that no option took.
void setupNoteUnknownArg(const char* arg);

// Start-up: in an unattended run every box is answered by rule from here on;
// opens the log. False (the error shown) when the log cannot be written.
bool setupBeginRun();
// Where an unattended run that names no log writes it: Windows' temporary
// directory, %WINDIR%\Temp\TessalyServerSetup.log. False when the Windows
// directory is not to be had.
bool setupDefaultLogPath(FixedText<520>& path);
// Start-up: the options' own check, or the options shown for "-?". 0,
// kSetupHelpShown, or kErrOptions after its message.
int setupCheckOptions();

// The finish actions named by "-finish", as entry numbers 1 to 8; false when
// the text is not such a list.
bool setupFinishNumbers(const char* list, bool (&chosen)[8]);
