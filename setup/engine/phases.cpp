#include "engine/phases.h"

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/identity.h"
#include "base/lang.h"
#include "engine/install/services.h"
#include "engine/unpack.h"

PrepareResult setupPreparePackage() {
  if (!setupUnpackPackage()) return kPrepareFailed;
  // Now the setup script decides the registry value and whether a previous
  // installation exists.
  setupResolveRegValueName();
  setupReadServices(ctx.setupScriptPath.c_str());
  return setupDetectPrevInstall() ? kPreparePrevious : kPrepareFresh;
}

ComponentsPlan setupPlanComponents() {
  setupPrepareSections();
  std::vector<SectionRecord>& table = setupSectionTable();
  std::size_t n = 0;
  while (n < table.size() && !table[n].name.empty()) ++n;
  ComponentsPlan plan;
  plan.sections = std::span<SectionRecord>(table.data(), n);
  plan.servicesOffered = setupHasServices() != 0;
  plan.servicesTicked = plan.servicesOffered && (!ctx.prevInstallFound || setupAnyServiceInstalled());
  return plan;
}

int instSetInstallPath(const char* dir) {
  ctx.installDir = dir;
  fsAddBackslash(ctx.installDir);
  // A drive path in network mode names the target's drive, not ours.
  if (ctx.networkMode) fsLocalToAdminShare(ctx.installDir, ctx.targetComputer.c_str());
  if (fsIsWritable(ctx.installDir.c_str())) return 1;
  guiMessageBox(tr("Chosen media/path is write protected!\nInstallation will be aborted..",
                   "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана.."),
                "", MB_ICONERROR);
  return 0;
}
