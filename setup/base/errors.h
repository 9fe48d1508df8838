// The setup error numbers: a failed start-up step ends the program with its
// number as the exit status, after the box "Setup error %d". A step that
// faults or throws ends it with the step's own exception number.
#pragma once

enum SetupError : int {
  kSetupOk = 0,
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
};
