/*
 * Turns the package embedded in the program's resources into one directory of plain files per
 * section under the temporary directory, in three steps that setupUnpackPackage runs in order.
 * setupWritePackageFile copies the resource to a package file at packagePath().
 * setupExtractSectionArchives splits that file into section archives and keeps their names in
 * ctx.sectionDirs. setupUnpackSections then replaces each archive with a directory of its contents
 * and reads the setup script found there into the context. A PhaseProgress record carries the byte
 * counts that let one progress bar span a whole step.
 */
#include "engine/unpack.h"

#include <cstdio>

#include "archive/pkf.h"
#include "script/rules/version.h"
#include "base/product.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/progress.h"
#include "base/fs.h"
#include "base/security.h"
#include "engine/network/remote.h"
#include "script/script.h"
#include "archive/pkf_names.h"

namespace {

// The resource is written in pieces of this size so the progress bar moves between writes.
constexpr DWORD kChunk = 16384;

// The writing and extracting steps both build the package's name here, so they agree on one file.
FixedText<520> packagePath() {
  FixedText<520> p;
  p.format("%s\\%s", ctx.tempDir.c_str(), kPackageFileName);
  return p;
}

// done is the bytes of archives already finished in the current step, total is the bytes of the
// whole step; with sections of 100 and 300 bytes, offset 50 in the second shows 150 of 400.
struct PhaseProgress {
  unsigned long long done;
  unsigned long long total;
};

// Called by pkfExtractAll with the offset reached in the archive it is reading.
void phaseProgress(void* data, std::uint64_t offset) {
  const auto* p = static_cast<const PhaseProgress*>(data);
  guiSetProgress(guiPercent(offset + p->done, p->total));
}

// The target's system drive letter: where its Windows directory lives.
char systemDriveLetter() {
  // In network mode the Windows directory is the target computer's; when none is returned, or it
  // is empty, drive 'c' is assumed.
  char windir[MAX_PATH] = {};
  const DWORD got = ctx.networkMode ? setupNGetWindowsDirectory(windir, sizeof windir)
                                    : GetWindowsDirectoryA(windir, sizeof windir);
  return got && windir[0] ? windir[0] : 'c';
}

}  // namespace

// The bar is reset to 0 and then follows the bytes written.
FixedText<600> setupWritePackageFile(HINSTANCE instance, const char* package) {
  FixedText<600> msg;
  guiSetProgress(0);
  // A package the developer shortcut already provided is used as it is, and nothing is written.
  if (setupFindDevPackage(package)) return msg;

  HRSRC res = FindResourceA(instance, kPackageResourceName, kPackageResourceType);
  if (!res) return msg = "Cannot find data resource!";
  HGLOBAL mem = LoadResource(instance, res);
  if (!mem) return msg = "Cannot load data resource!";
  const auto* data = static_cast<const char*>(LockResource(mem));
  if (!data) return msg = "Cannot lock data resource!";
  const DWORD size = SizeofResource(instance, res);
  // A resource of zero bytes counts as a failure.
  if (size == 0) return msg = "SizeofResource() failed!";

  // CREATE_ALWAYS replaces a package file left by an earlier run.
  UniqueFile file(CreateFileA(package, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    msg.format(tr("Cannot create file %s (%lu)!", "Невозможно создать файл %s (%lu)!"), package,
               GetLastError());
    return msg;
  }
  for (DWORD written = 0; written < size;) {
    // The last piece is the remainder: 40000 bytes go out as 16384, 16384 and 7232.
    const DWORD chunk = size - written < kChunk ? size - written : kChunk;
    DWORD n = 0;
    if (!WriteFile(file.get(), data + written, chunk, &n, nullptr) || n != chunk) {
      // A short write that sets no error code is reported as ERROR_WRITE_FAULT, so the message
      // never shows 0.
      const DWORD error = n != chunk && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
      msg.format(tr("Error writing file %s (%lu)!", "Ошибка записи в файл %s (%lu)!"), package, error);
      return msg;
    }
    written += n;
    guiSetProgress(guiPercent(written, size));
  }
  return msg;
}

int setupExtractSectionArchives() {
  const FixedText<520> package = packagePath();
  const long long size = fsFileSize(package.c_str());
  guiSetProgress(0);
  char msg[256] = {};
  // A size that could not be read gives a total of 0.
  PhaseProgress progress{0, size > 0 ? static_cast<unsigned long long>(size) : 0};
  ctx.sectionDirs = pkfExtractAll(package.c_str(), ctx.tempDir.c_str(), msg, sizeof msg,
                                  phaseProgress, &progress);
  // The package file is deleted only after a successful extraction; on failure it stays where it
  // is.
  if (ctx.sectionDirs) {
    DeleteFileA(package.c_str());
    return 1;
  }
  guiErrorBoxF(
      tr("Error extracting section files to %s,\ncheck space on destination drive\n[%s].",
         "Ошибка извлечения файлов секций в каталог %s,\nпроверьте место на диске назначения\n[%s]."),
      ctx.tempDir.c_str(), msg);
  return 0;
}

int setupUnpackSections() {
  guiSetProgress(0);
  FixedText<520> scratch;
  scratch.format("%s\\%s", ctx.tempDir.c_str(), kUnpackScratchName);

  // The first pass adds up the sizes of all archives so that one bar covers every section.
  PhaseProgress progress{0, 0};
  for (const char* s : PkfNames(ctx.sectionDirs.get())) {
    const long long size = fsFileSize(s);
    if (size > 0) progress.total += static_cast<unsigned long long>(size);
  }

  for (const char* s : PkfNames(ctx.sectionDirs.get())) {
    // It inherits the temporary directory's rights: only Administrators and
    // LocalSystem may write what the installer is about to load and copy.
    if (!CreateDirectoryA(scratch.c_str(), nullptr)) {
      // The scratch directory must not exist yet: the previous section's pass renamed it away.
      guiErrorBoxF("setupUnpackSections(): cannot create %s (%lu)!\n", scratch.c_str(), GetLastError());
      return 0;
    }
    char msg[256] = {};
    PkfNameList files = pkfExtractAll(s, scratch.c_str(), msg, sizeof msg, phaseProgress, &progress);
    if (!files) {
      guiErrorBoxF(tr("Error extracting files from %s,\ncheck space on drive\n[%s].",
                      "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                   s, msg);
      return 0;
    }
    // The finished archive's size is added to done before it is deleted, so the next archive's
    // offsets start after it.
    const long long size = fsFileSize(s);
    if (size > 0) progress.done += static_cast<unsigned long long>(size);
    DeleteFileA(s);
    // The archive's name is about to be reused for the directory, so this waits up to 5000 ms for
    // the file to be gone.
    if (!fsWaitGone(s, 5000)) {
      guiErrorBoxF("Cannot delete %s!", s);
      return 0;
    }
    // The rename is retried for as long as the user answers Yes; any other answer ends the step
    // with 0.
    while (!fsMoveFile(scratch.c_str(), s)) {
      if (guiAskF(BoxQuestion::retryRename, guiAttentionCaption(), MB_YESNO | MB_ICONQUESTION,
                  tr("Cannot rename %s to %s (%lu)!\nTry again?",
                     "Невозможно переименовать %s  -> %s (%lu)!\nПопробовать еще раз?"),
                  scratch.c_str(), s, GetLastError()) != IDYES)
        return 0;
    }
    setupReadScriptInfo(s);
  }
  return 1;
}

// The context is filled only when the script in `dir` yields a version; the upgrade library is
// looked for either way.
void setupReadScriptInfo(const char* dir) {
  if (!dir || !*dir) return;
  FixedText<520> base(dir);
  fsAddBackslash(base);
  FixedText<520> script;
  script.format("%s%s", base.c_str(), kServerIniName);

  if (const auto packed = setupReadScriptVersion(script.c_str())) {
    ctx.packageVersion = *packed;
    ctx.setupScriptPath = script;
    // At most 50 bytes of the build time are read, and seal terminates them.
    GetPrivateProfileStringA("Info", "BuildTime", "", ctx.buildTime.data(), 50, script.c_str());
    ctx.buildTime.seal();
    ctx.productLongName = setupGetCprtValue(ctx.english ? "ProductLongName" : "ProductLongNameR");
    ctx.productName = setupGetCprtValue(ctx.english ? "ProductName" : "ProductNameR");
    ctx.supportEmail = setupGetCprtValue("E-Mail");
    FixedText<520> dirValue(setupGetCprtValue(ctx.is64BitWindows ? "0DefaultInstDir64" : "0DefaultInstDir"));
    // The drive letter goes in front of the script's value, so a value such as ":\Apps\Tool" gives
    // "c:\Apps\Tool".
    ctx.defaultInstallDir.format("%c%s", systemDriveLetter(), dirValue.c_str());
    // The target's drive as this computer reaches it: the files go there.
    if (ctx.networkMode) fsLocalToAdminShare(ctx.defaultInstallDir, ctx.targetComputer.c_str());
  }
  FixedText<520> lib;
  lib.format("%s%s", base.c_str(), kUpgradeLibName);
  // upgradeLibPath changes only when that file exists.
  if (GetFileAttributesA(lib.c_str()) != INVALID_FILE_ATTRIBUTES) ctx.upgradeLibPath = lib;
}

int setupUnpackPackage() {
  const FixedText<520> package = packagePath();
  const FixedText<600> msg = setupWritePackageFile(ctx.instance, package.c_str());
  if (!msg.empty()) {
    guiErrorBox(msg.c_str());
    return 0;
  }
  // The sections are unpacked only when the extraction succeeded.
  return setupExtractSectionArchives() && setupUnpackSections() ? 1 : 0;
}
