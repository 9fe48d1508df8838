// Linked only into the developer build (setup-dev.exe): a setup script beside
// the program names the build directory whose freshly packed package is used
// instead of the one in the resources, so a developer need not stamp the
// program after every package build. The release program must never have
// this: whoever can write beside it (a Downloads folder, a share) would
// replace the whole package of an elevated run.
#include "engine/package.h"

#include "base/context.h"
#include "base/fs.h"
#include "base/product.h"
#include "base/text.h"

int setupFindDevPackage(FixedText<520>& package) {
  FixedText<520> script;
  if (!fsBesideProgram(kServerIniName, script)) return 0;

  FixedText<520> buildDir;
  GetPrivateProfileStringA("Info", "NewInstDir", "", buildDir.data(), buildDir.capacity, script.c_str());
  buildDir.seal();
  if (buildDir.empty()) return 0;
  fsAddBackslash(buildDir);

  FixedText<32> cprt;
  cprt.format("Cprt%u", ctx.cprtIndex);
  FixedText<260> prefix;
  GetPrivateProfileStringA(cprt.c_str(), "SetupExePfx", "", prefix.data(), prefix.capacity, script.c_str());
  prefix.seal();
  if (prefix.empty()) return 0;

  FixedText<800> source;
  source.format("%s_%s\\%s", buildDir.c_str(), prefix.c_str(), kPackageFileName);
  if (source.size() >= package.capacity || GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  package = source.view();
  return 1;
}
