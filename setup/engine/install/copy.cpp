#include "engine/install/copy.h"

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

namespace {

// "\\computer\share\" of a UNC path, or the whole path when it has no
// backslash after the computer or the share name.
FixedText<520> uncShareRoot(const char* path) {
  const UncSplit unc = fsSplitUnc(path);
  if (!unc.shareEnd) return FixedText<520>(path);
  return FixedText<520>(std::string_view(path, static_cast<std::size_t>(unc.shareEnd - path) + 1));
}

// A share is measured and tested at its root in local mode too: the first
// letter of \\computer\share names no drive.
bool isUncInstallDir() { return ctx.networkMode || ctx.installDir.view().substr(0, 2) == "\\\\"; }

void copyError(const char* source, const char* target, DWORD error) {
  guiErrorBoxF(tr("Error copying file %s\nto %s. Error code is %lu.",
                  "Невозможно копировать файл %s \nв %s. Код ошибки %lu. \n"),
               source, target, error);
}

void cannotCreate(const char* dir) { guiErrorBoxF("Cannot create directory (%s)!", dir); }

// A directory the copy writes into gets the installation's own rights, also
// when an older installation made it open to everybody; the shared data
// directories keep theirs.
void secureTargetDir(const char* dir) {
  if (pathBelow(ctx.installDir.view(), dir).empty()) return;
  for (const char* data : kDataDirs) {
    FixedText<520> shared(ctx.installDir);
    fsAddBackslash(shared);
    shared.append(data);
    if (pathIsAtOrBelow(shared.view(), dir)) return;
  }
  secSetFileDacl(dir, secDescriptorOf(secInstallDirAttributes()));
}

// Whether an existing target is kept; asks about a newer, different target.
bool keepExisting(const SectionRecord& rec, const char* source, const char* target,
                  const FILETIME& sourceTime) {
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(target, &fd));
  if (!find) return false;
  find.reset();
  FILETIME targetTime = fd.ftLastWriteTime;
  fsRoundFileTime(&targetTime);
  if (rec.keepExisting) return true;
  if (!rec.askIfNewer || CompareFileTime(&targetTime, &sourceTime) <= 0 || ctx.overwriteAll ||
      fsCompareFiles(source, target) == 0)
    return false;
  SYSTEMTIME targetLocal, sourceLocal;
  fsFileTimeToLocal(&targetTime, &targetLocal);
  fsFileTimeToLocal(&sourceTime, &sourceLocal);
  char targetText[32], sourceText[32];
  fsFormatFileTime(targetText, sizeof targetText, targetLocal);
  fsFormatFileTime(sourceText, sizeof sourceText, sourceLocal);
  FixedText<1024> question;
  question.format(
      tr("File %s already exists and is newer than the  source one\n(%s > %s ). Overwrite it?\n"
         "Is you answer <no> current copy remains.",
         "Файл %s уже существует и имеет более позднюю дату, чем \nисходный ( %s > %s ). "
         "Перезаписать его?  \nЕсли ответите <нет>, будет сохранена текущая копия."),
      target, targetText, sourceText);
  const int answer = guiYesNoAll(guiAttentionCaption(), question.c_str(), BoxQuestion::newerFile);
  if (answer == 0) return true;
  if (answer < 0) ctx.overwriteAll = true;
  return false;
}

// The error that writing over the target would meet because another program
// holds it; 0 when it is free or absent.
DWORD targetHeld(const char* target) {
  UniqueFile probe(CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (probe) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace

// Copies one file over its target, asking to retry while either is in use.
// The copy is made beside the target and then put in its place: a copy that
// fails midway leaves the old file as it was.
bool instCopyOneFile(const char* source, const char* target) {
  for (;;) {
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
    DWORD error = targetHeld(target);
    if (error == 0) {
      // Made new: what an earlier run or anybody else left at that name is
      // not written through.
      FixedText<560> beside;
      if (fsWithNewName(target, ".$new", beside, [&](const char* name) { return CopyFileA(source, name, TRUE); })) {
        if (fsReplaceFile(beside.c_str(), target)) return true;
        error = GetLastError();
        DeleteFileA(beside.c_str());
      } else {
        error = GetLastError();
      }
    }
    if (error == ERROR_SHARING_VIOLATION) {
      if (guiAskF(BoxQuestion::fileInUse, guiAttentionCaption(), MB_YESNO | MB_ICONHAND,
                  tr("File %s is in use by some application.\nRetry overwriting?",
                     "Файл %s открыт другой задачей. \nПовторить попытку?"),
                  target) == IDYES)
        continue;
    }
    copyError(source, target, error);
    return false;
  }
}

int instCreateInstDir() {
  if (GetFileAttributesA(ctx.installDir.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (guiAskF(BoxQuestion::createDirectory, guiAttentionCaption(), MB_YESNO | MB_ICONHAND,
                tr("Directory %s does not exist.\nCreate?", "Каталог '%s' не существует.\nСоздать?"),
                ctx.installDir.c_str()) != IDYES)
      return 0;
  }
  if (!fsCreatePath(ctx.installDir.c_str(), secInstallDirAttributes())) {
    guiErrorBoxF(tr("Error creating directory  '%s' (%lu)!", "Невозможно создать каталог '%s' (%lu)!"),
                 ctx.installDir.c_str(), GetLastError());
    return 0;
  }
  return 1;
}

std::uint64_t instNeededKb(std::uint64_t totalBytes, bool prevInstallFound) {
  return (totalBytes >> 10) + (prevInstallFound ? 10240u : 40960u);
}

int instCheckDiskSpace() {
  guiSetStatus(tr("Checking free disk space ...", "Проверка доступного места на диске ..."));
  setupPace(300);
  FixedText<520> root;
  if (isUncInstallDir())
    root = uncShareRoot(ctx.installDir.c_str());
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

namespace {

// Copies one file of a section's directory, by the section's rules.
bool copyEntry(const SectionRecord& rec, const char* sourceDir, const char* targetDir,
               const WIN32_FIND_DATAA& fd) {
  FILETIME sourceTime = fd.ftLastWriteTime;
  fsRoundFileTime(&sourceTime);
  FixedText<520> source(sourceDir);
  source.append(fd.cFileName);

  FixedText<520> target(targetDir);
  char subDir[260] = {};
  GetPrivateProfileStringA(fd.cFileName, "ASubDir", "", subDir, sizeof subDir,
                           ctx.setupScriptPath.c_str());
  if (subDir[0] != '\0') {
    target.append(subDir);
    if (!pathIsContained(subDir)) {
      cannotCreate(target.c_str());
      return false;
    }
    fsCreatePath(target.c_str(), secInstallDirAttributes());
    secureTargetDir(target.c_str());
    target.append("\\");
  }
  target.append(fd.cFileName);

  // The test copy goes through the drive's own "TEMP\": a file that is there
  // already is not the copy's to replace or delete.
  if (ctx.testCopy && GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) return true;

  const bool serverIni = lstrcmpiA(fd.cFileName, kServerIniName) == 0 && ctx.masterStopZazizad == 0;
  const bool existed = logActive() && GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool keep = !serverIni && keepExisting(rec, source.c_str(), target.c_str(), sourceTime);
  if (keep) logEventF("file", "kept %s", target.c_str());
  if (!keep) {
    FixedText<400> status;
    status.format(tr("Copying file %s ...", "Копирование файла %s ..."), fd.cFileName);
    guiSetStatus(status.c_str());
    if (!instCopyOneFile(source.c_str(), target.c_str())) return false;
    logEventF("file", "%s %s", existed ? "replaced" : "copied", target.c_str());
    if (SDReadExecEveryones)
      SetFileSecurityA(target.c_str(), DACL_SECURITY_INFORMATION, SDReadExecEveryones);
    setupPace(30);
    ctx.copiedBytes += fsEntrySize(fd);
    if (ctx.totalBytes != 0)
      guiSetProgress(guiPercent(ctx.copiedBytes, ctx.totalBytes));
  }
  if (ctx.testCopy) {
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(target.c_str());
  }
  return true;
}

}  // namespace

int instCopySection(const SectionRecord& rec) {
  if (rec.name.empty() || !rec.selected) return 1;
  FixedText<520> sourceDir(ctx.tempDir);
  fsAddBackslash(sourceDir);
  sourceDir.append(rec.name);
  sourceDir.append("\\");

  FixedText<520> targetDir;
  if (ctx.testCopy) {
    if (isUncInstallDir()) {
      const FixedText<520> share = uncShareRoot(ctx.installDir.c_str());
      if (share.back() == '\\') targetDir = share;
    } else {
      targetDir.format("%c:\\", ctx.installDir.c_str()[0]);
    }
    targetDir.append("TEMP\\");
  } else {
    targetDir = ctx.installDir;
    if (!rec.subDir.empty()) {
      targetDir.append(rec.subDir);
      targetDir.append("\\");
      // A sub-directory from the package must stay inside the installation.
      if (!pathIsContained(rec.subDir.c_str())) {
        cannotCreate(targetDir.c_str());
        return 0;
      }
    }
  }
  if (!fsCreatePath(targetDir.c_str(), secInstallDirAttributes())) {
    cannotCreate(targetDir.c_str());
    return 0;
  }
  if (!ctx.testCopy) secureTargetDir(targetDir.c_str());

  FixedText<520> pattern(sourceDir);
  pattern.append("*.*");
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(pattern.c_str(), &fd));
  if (!find) {
    // A section that cannot be listed would install nothing of itself and
    // pass for copied. An empty directory still lists "." and "..", and where
    // a file system lists nothing at all the directory is there to see.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(sourceDir.c_str());
    if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return 1;
    copyError(sourceDir.c_str(), targetDir.c_str(), error);
    return 0;
  }
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !copyEntry(rec, sourceDir.c_str(), targetDir.c_str(), fd))
      return 0;
  } while (FindNextFileA(find.get(), &fd));
  return 1;
}

int instCopyFiles() {
  guiShowProgress();
  // Only administrators may change what the services and the next elevated
  // run will load from here.
  secSetFileDacl(ctx.installDir.c_str(), secDescriptorOf(secInstallDirAttributes()));
  ctx.copiedBytes = 0;
  ctx.overwriteAll = false;
  for (const SectionRecord& rec : setupSectionTable()) {
    if (rec.name.empty()) break;
    if (!instCopySection(rec)) return 0;
  }
  guiHideProgress();
  return 1;
}
