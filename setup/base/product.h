// The names the installed product is known by on a machine: its registry key,
// its files, its named kernel objects. One place, so that the install, the
// uninstall and the checks cannot disagree.
#pragma once

inline constexpr const char* kProductKey = "Software\\TessalyWorks";
inline constexpr const char* kServerIniName = "orvnserv.ini";  // the setup script, installed
inline constexpr const char* kUpgradeLibName = "tssupgr.dll";
inline constexpr const char* kZazizadIniPath = "Data\\Main\\zazizad.ini";  // below the installation
// The data directories below the installation, in the order they are made.
// The product's clients share them: they keep everybody's access.
inline constexpr const char* kDataDirs[] = {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"};
inline constexpr const char* kDataParentDir = "Data";
inline constexpr const char* kZazizadDllName = "zazizad.dll";
inline constexpr const char* kPackageFileName = "server.pkf";  // in the temporary directory
inline constexpr const char* kUnpackScratchName = "$TMP$";   // in the temporary directory
inline constexpr const char* kPackageMutexName = "TslyFtMtx$";
inline constexpr const char* kSetupRunningEventName = "TsServerSetupRunning";
inline constexpr const char* kTempDirName = "$TSSRVS$.TMP";  // in the root of a fixed drive
