// The setup error numbers: a failed start-up step ends the program with its
// number as the exit status, after the box "Setup error %d". A step that
// faults or throws ends it with the step's own exception number.
#pragma once

enum SetupError : int {
  kSetupOk = 0,
  // Not an error: "-?" showed the options and nothing else runs (exit 0).
  kSetupHelpShown = 1,
  // A step failed.
  kErrKernel32 = 53,
  kErrReadExecSd = 98,
  kErrEveryonesSd = 99,
  kErrScreen = 101,
  kErrWindows = 102,
  kErrLzo = 103,
  kErrRunningEvent = 104,
  kErrAdmin = 105,
  kErrTempDir = 106,
  kErrServiceManager = 107,
  kErrInstprep = 108,
  kErrNoComputer = 110,
  kErrRemoteRegistry = 112,
  kErrRemoteServiceManager = 114,
  kErrOptions = 120,  // wrong options, found before anything is touched
  kErrLog = 122,      // the log file cannot be written
  // A step faulted or threw.
  kExcArgs = 48,
  kExcLanguage = 49,
  kExcCprtIndex = 50,
  kExcProductNames = 52,
  kExcCrcTable = 54,
  kExcScreen = 57,
  kExcWindows = 58,
  kExcSecurity = 59,
  kExcLzo = 60,
  kExcRunningEvent = 61,
  kExcCom = 62,
  kExcAdmin = 63,
  kExcTempDir = 64,
  kExcServiceManager = 65,
  kExcInstprep = 66,
  kExcNoComputer = 111,
  kExcRemoteRegistry = 113,
  kExcRemoteServiceManager = 115,
  kExcRegValueName = 651,
  kExcOptions = 121,
  kExcLog = 123,
  // An unattended run (option "-s") that failed or was refused after start-up.
  kErrUnpack = 130,             // the package could not be unpacked
  kErrTargetPath = 131,         // the installation directory cannot be written
  kErrInstall = 132,            // a step of the installation failed
  kErrInstallBusy = 133,        // services, processes or files stayed busy
  kErrNothingInstalled = 134,   // "-uninstall" found no installation
  kErrUninstall = 135,          // a step of the removal failed
  kErrUninstallBusy = 136,      // processes of the installation stayed busy
  kExcUnattended = 137,         // an exception or fault in the unattended run
  kExcOwnInstallation = 138,    // a fault while the uninstaller looked for its installation
  // An unattended run refused because another run of setup holds the
  // running-setup event: Windows' ERROR_INSTALL_ALREADY_RUNNING, the status
  // that fleet tools know to retry on.
  kErrAnotherSetupRuns = 1618,
  // An unattended run that succeeded but left something for the next restart
  // to delete: Windows' ERROR_SUCCESS_REBOOT_REQUIRED.
  kRestartNeeded = 3010,
};
