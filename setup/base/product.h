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
inline constexpr const char* kPackageFileName = "server.pkf";  // as a build directory holds it
// Beside a target: its new bytes while staged, the old file once replaced.
inline constexpr const char* kStagedExtension = ".$new";
inline constexpr const char* kKeptExtension = ".$old";
inline constexpr const char* kPackageMutexName = "TslyFtMtx$";
inline constexpr const char* kSetupRunningEventName = "TsServerSetupRunning";
inline constexpr const char* kTempDirName = "$TSSRVS$.TMP";  // in the root of a fixed drive
// The maker's name: the publisher Windows shows in its list of installed
// programs when the package names none.
inline constexpr const char* kMakerName = "TessalyWorks";
// The product's entry in Windows' list of installed programs (below
// HKLM, the 32-bit view as the product key), read by fleet tools too.
inline constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TessalyServer";
// The program left in the installation directory that removes it.
inline constexpr const char* kUninstallerName = "tsuninst.exe";
// The "TM" resource that makes the program an uninstaller: no package, the
// removal road only.
inline constexpr const char* kUninstallerMark = "UNIN";
// The package an installer carries, stamped by pkf: its bytes, and beside
// them their SHA-256, by which the installer tells whether a file read by its
// own name is still the image it was started from.
inline constexpr const char* kPackageResourceType = "PKF";
inline constexpr const char* kPackageResourceName = "DATA";
inline constexpr const char* kPackageHashResourceName = "HASH";
// The log of an unattended run that names none, in Windows' own temporary
// directory.
inline constexpr const char* kDefaultLogName = "TessalyServerSetup.log";
