// The engine's entries, one per phase of a run. The wizard's pages (and any
// other front end) show and collect, then call one of these; nothing below
// them. Each shows its own failures through the box port.
#pragma once

#include <span>

#include "engine/finish_actions.h"
#include "engine/prev_install.h"
#include "script/script.h"

// Prepare: writes and unpacks the package, reads the setup script's
// information, the registry value name it names and the service tables, and
// looks for the previous installation again.
enum PrepareResult { kPrepareFailed = 0, kPrepareFresh = 1, kPreparePrevious = 2 };
PrepareResult setupPreparePackage();

// Plan: the section table read afresh (earlier choices go back to their
// defaults), and the "Install services" choice: offered when the script has
// services for this target, ticked for a new installation or when the target
// has any of them already.
struct ComponentsPlan {
  std::span<SectionRecord> sections;  // up to the record with an empty name
  bool servicesOffered = false;
  bool servicesTicked = false;
};
ComponentsPlan setupPlanComponents();

// Path: the chosen directory becomes the installation directory (with its
// trailing backslash; in network mode a drive path names the target's drive)
// when it is a place only administrators shape and it can be written; else
// says why. A refused directory may be corrected; a write-protected medium
// ends the installation.
enum PathResult { kPathWriteProtected = 0, kPathUsable = 1, kPathRefused = 2 };
int instSetInstallPath(const char* dir);

// Apply: the install sequence; 1 when every step that matters succeeded.
int instRunInstallation();
// Apply: the uninstall sequence; 1 when it reached its end.
int uninstRun();
