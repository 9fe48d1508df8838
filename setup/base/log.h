// The run's log file (option "-log:FILE"): one line per event, each with a
// time stamp, in the ANSI code page of the run, appended to what the file
// already holds. Nothing is written while no file is open.
#pragma once

// Opens (or creates) the file for appending and writes the first line; false,
// with the last error set, when the file cannot be opened or written.
bool logOpen(const char* path, const char* firstLine);
// logOpen for a file in a directory where others may create files (Windows'
// own temporary directory): a link, a file with a second name (a hard link
// somebody made to another file) or a file of a distrusted owner is refused,
// never written through.
bool logOpenShared(const char* path, const char* firstLine);
void logClose();
bool logActive();

// One event: "YYYY-MM-DD hh:mm:ss.mmm KIND: TEXT". Line breaks in the text
// are written as \n, so that an event stays on its line.
void logEvent(const char* kind, const char* text);
void logEventF(const char* kind, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
// Tells of a file or directory marked for deletion at the next restart
// (fsDeleteTreeAtRestart's report).
void logRestartMark(const char* path, bool ok);
