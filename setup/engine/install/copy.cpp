/*
 * Checks free space at the drive root of the install directory, or at its share root when it is
 * UNC, and then makes the directory. The directory is made only if the space suffices, and when it
 * is missing the user is asked first. A No, too little space or a failed creation returns 0.
 */
#include "engine/install/copy.h"

#include "engine/install/file_plan.h"

#include <windows.h>

#include <cstring>

#include "base/product.h"
#include "base/context.h"
#include "base/find.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/box.h"
#include "base/progress.h"
#include "base/fs.h"
#include "base/pathrules.h"
#include "base/security.h"
#include "script/script.h"

FixedText<520> instUncShareRoot(const char* path) {
  const UncSplit unc = fsSplitUnc(path);
  if (!unc.shareEnd) return FixedText<520>(path);
  // The +1 keeps the backslash after the share name, so "\\srv\data\app" gives "\\srv\data\".
  return FixedText<520>(std::string_view(path, static_cast<std::size_t>(unc.shareEnd - path) + 1));
}

bool instIsUncInstallDir() { return ctx.networkMode || ctx.installDir.view().substr(0, 2) == "\\\\"; }

int instCreateInstDir() {
  if (GetFileAttributesA(ctx.installDir.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (guiAskF(BoxQuestion::createDirectory, guiAttentionCaption(), MB_YESNO | MB_ICONHAND,
                tr("Directory %s does not exist.\nCreate?", "Каталог '%s' не существует.\nСоздать?"),
                ctx.installDir.c_str()) != IDYES)
      return 0;
  }
  if (!instCreateDirs(ctx.installDir.c_str(), secInstallDirAttributes())) {
    guiErrorBoxF(tr("Error creating directory  '%s' (%lu)!", "Невозможно создать каталог '%s' (%lu)!"),
                 ctx.installDir.c_str(), GetLastError());
    return 0;
  }
  return 1;
}

std::uint64_t instNeededKb(std::uint64_t totalBytes, bool prevInstallFound) {
  // With totalBytes 5,000,000 and no previous installation: 4882 + 40960 = 45842 KB. The message
  // shows this as (45842 + 1023) >> 10 = 45 MB.
  return (totalBytes >> 10) + (prevInstallFound ? 10240u : 40960u);
}

int instCheckDiskSpace() {
  guiSetStatus(tr("Checking free disk space ...", "Проверка доступного места на диске ..."));
  setupPace(300);
  FixedText<520> root;
  if (instIsUncInstallDir())
    root = instUncShareRoot(ctx.installDir.c_str());
  else
    root.format("%c:\\", ctx.installDir.c_str()[0]);
  const std::uint32_t freeKb = setupGetFreeKb(root.c_str());
  const std::uint64_t neededKb = instNeededKb(ctx.totalBytes, ctx.prevInstallFound);
  if (freeKb < neededKb) {
    guiErrorBoxF(tr("At least %u free MB needed on drive %s to\ncomplete the installation!\n"
                    "Free some space and try again.",
                    "Необходимо иметь как минимум %u свободных мегабайт \nна диске %s для продолжения "
                    "установки. Освободите \nпространство и попробуйте снова."),
                 static_cast<unsigned>((neededKb + 1023) >> 10), root.c_str());
    return 0;
  }
  return instCreateInstDir();
}

