// The directory chooser (dialog 109): an edit field with the path, the chain
// of its parent directories and its subdirectories, and the drives (or, for
// a path on a server, the server's administrative shares C$ to R$).
#pragma once

#include <windows.h>

// Drive types offered, one bit per GetDriveType value; kDriveRemote also
// shows the Network button. None given: all seven.
constexpr int kDriveUnknown = 0x01;
constexpr int kDriveNoRootDir = 0x02;
constexpr int kDriveRemovable = 0x04;
constexpr int kDriveFixed = 0x08;
constexpr int kDriveRemote = 0x10;
constexpr int kDriveCdrom = 0x20;
constexpr int kDriveRamdisk = 0x40;
constexpr int kDriveAll = 0x7F;

// Shows the chooser owned by `owner`, starting at `path` (520 bytes, in and
// out). 1 when the user confirmed a valid directory, which `path` then holds;
// 0 otherwise, with `path` unchanged. `title` and `prompt` may be null.
int guiChooseDirectory(HINSTANCE instance, HWND owner, int flags, char* path, const char* title,
                       const char* prompt);

// The name rules of the OK button: a drive path of allowed characters, or a
// path on a server. A bare drive root is no directory to install into.
bool guiIsValidDirectoryName(const char* name);
// Whether `path` names an existing directory, drive root or administrative
// share root.
bool guiDirectoryExists(const char* path);

// Dialog 109 and its controls.
constexpr int kDlgChooseDirectory = 109;
constexpr int kIdChooserNetwork = 4;
constexpr int kIdChooserPath = 1004;
constexpr int kIdChooserDirs = 1010;
constexpr int kIdChooserDrives = 1011;
constexpr int kIdChooserPrompt = 1012;
constexpr int kIdChooserDirsLabel = 1070;
constexpr int kIdChooserDrivesLabel = 1071;
