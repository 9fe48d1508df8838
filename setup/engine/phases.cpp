#include "engine/phases.h"

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/identity.h"
#include "base/lang.h"
#include "base/pathrules.h"
#include "engine/install/services.h"
#include "engine/package.h"

PrepareResult setupPreparePackage() {
  if (!setupReadPackage()) return kPrepareFailed;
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

namespace {

const char* verdictText(PathVerdict verdict) {
  switch (verdict) {
    case PathVerdict::kNotCanonical:
      return tr("it is not a plain full path (a \".\" or \"..\" part, a name ending in a dot or blank, or a "
                "device form).",
                "это не обычный полный путь (часть \".\" или \"..\", имя с точкой или пробелом в конце или "
                "имя устройства).");
    case PathVerdict::kRoot:
      return tr("it is the root of a drive or share.", "это корневой каталог диска или общего ресурса.");
    case PathVerdict::kLink:
      return tr("it is, or lies below, a junction or symbolic link.",
                "это точка соединения или символическая ссылка либо каталог внутри них.");
    case PathVerdict::kForeignOwner:
      return tr("it belongs to another user, who may have put programs there.",
                "он принадлежит другому пользователю, который мог поместить туда свои программы.");
    case PathVerdict::kUsable:
      break;
  }
  return "";
}

}  // namespace

int instSetInstallPath(const char* dir) {
  ctx.installDir = dir;
  fsAddBackslash(ctx.installDir);
  // A drive path in network mode names the target's drive, not ours.
  if (ctx.networkMode) fsLocalToAdminShare(ctx.installDir, ctx.targetComputer.c_str());
  // Whatever lies in the directory the services and the next elevated run
  // will load and trust: it must be a place only administrators shape.
  // (Nothing typed at all is the write-protected medium it always was.)
  const PathVerdict verdict =
      ctx.installDir.empty() ? PathVerdict::kUsable : pathCheckInstallDir(ctx.installDir.c_str(), true);
  if (verdict != PathVerdict::kUsable) {
    guiErrorBoxF(tr("The installation directory %s cannot be used:\n%s\nChoose another directory.",
                    "Каталог установки %s не может быть использован:\n%s\nВыберите другой каталог."),
                 ctx.installDir.c_str(), verdictText(verdict));
    ctx.installDir.clear();
    return kPathRefused;
  }
  if (fsIsWritable(ctx.installDir.c_str())) return kPathUsable;
  guiMessageBox(tr("Chosen media/path is write protected!\nInstallation will be aborted..",
                   "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана.."),
                "", MB_ICONERROR);
  return kPathWriteProtected;
}
