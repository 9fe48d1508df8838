// The process-wide setup state. One record, created zeroed before WinMain and
// never freed; every module reads and writes it directly (one thread).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "archive/pkf.h"
#include "archive/pkf_format.h"
#include "base/com_ptr.h"
#include "base/handles.h"
#include "base/identity.h"
#include "base/text.h"

// One thing the user may start once the installation is done: a program,
// document or folder to open, or a service to start. Used when the caption is
// not empty.
struct FinishAction {
  FixedText<256> caption;  // the text of its box on the finish page
  FixedText<256> command;  // action letter followed by its argument
  std::int32_t ticked = 0;  // the box was ticked when Finish was pressed
};

// One section of the package as its listing shows it: read in place, never
// unpacked.
struct PackageSection {
  PkfEntry archive;           // the section archive's entry in the package
  std::uint64_t dataAt = 0;   // where that entry's stored stream begins
  std::vector<PkfEntry> files;  // the section's files, in archive order
};

struct SetupContext {
  // Command line and language.
  bool english = false;
  bool forceEnglish = false;
  bool runInstprep = false;
  bool testCopy = false;
  bool networkMode = false;
  FixedText<260> targetComputer;
  bool targetComputerCut = false;  // the name given did not fit and was cut
  bool removeEnabled = true;
  // An unattended run (option "-s"): no wizard, no box on the screen; the
  // pauses that only pace status texts for a reader are skipped.
  bool silent = false;
  // The program is the uninstaller an installation leaves behind: it carries
  // no package and takes only the removal road of its own installation.
  bool uninstaller = false;
  // Something of this run is deleted only at the next restart (an unattended
  // run then ends with 3010).
  bool restartNeeded = false;

  // Product identity (overwritten from the setup script once it is unpacked).
  std::uint32_t cprtIndex = 0;
  FixedText<kProductNameField> productName;
  FixedText<kProductNameField> productLongName;
  FixedText<kRegValueNameField> regValueName;

  // Previous installation.
  bool prevInstallFound = false;
  FixedText<520> prevInstallDir;
  FixedText<520> prevServerIni;
  std::uint32_t prevVersion = 0;
  std::int32_t masterStopZazizad = 0;

  // Windows of the target.
  bool isNT = false;
  std::uint32_t osMajor = 0;
  std::uint32_t osMinor = 0;
  std::uint32_t osBuild = 0;
  bool is64BitWindows = false;
  // The target's version as Windows packs it (GetVersion's word; composed from
  // the target's registry in network mode).
  std::uint32_t osVersionWord = 0;
  HKEY registryRoot = HKEY_LOCAL_MACHINE;
  UniqueRegKey remoteRegistry;  // owns registryRoot once it is the target's

  // Services.
  // The manager the run works with, from start-up to exit. In network mode the
  // target's, handed over from `remoteServiceManager` once the target is chosen.
  UniqueService serviceManager;
  UniqueService remoteServiceManager;
  bool servicesInstalled = false;

  // Paths and what the setup script declares.
  // The running-setup event, held from start-up to exit: while it is held no
  // other run starts and touches `tempDir`.
  UniqueKernelHandle runningEvent;
  FixedText<520> tempDir;
  FixedText<520> setupScriptPath;
  std::uint32_t packageVersion = 0;
  FixedText<52> buildTime{"NONE"};
  FixedText<100> supportEmail{"-~"};
  FixedText<520> defaultInstallDir;
  FixedText<520> installDir;
  FixedText<520> upgradeLibPath;
  // The package's sections in archive order, listed and verified once.
  std::vector<PackageSection> packageSections;

  // Wizard choices and windows.
  bool uninstallMode = false;
  bool fullRemoval = false;
  bool installServices = false;
  HWND ownerWindow = nullptr;
  HWND progressBar = nullptr;
  HWND statusText = nullptr;
  UniqueFont titleFont;  // made with the wizard, deleted when it has closed
  // Entered at start-up (local mode) and by the wizard; the shortcuts and the
  // finish actions need it. Left at exit.
  ComApartment com;

  // Offered on the finish page, run after the wizard when ticked.
  FinishAction finishActions[8];

  // Copy progress.
  std::uint64_t totalBytes = 0;
  std::uint64_t copiedBytes = 0;
  bool overwriteAll = false;

  // CRC-32 lookup table of the reflected polynomial 0xEDB88320.
  std::uint32_t crcTable[256] = {};

  HINSTANCE instance = nullptr;
};

inline SetupContext ctx;
