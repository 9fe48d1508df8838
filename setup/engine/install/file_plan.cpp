#include "engine/install/file_plan.h"

#include <cstring>
#include <memory>
#include <vector>

#include "archive/pkf.h"
#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pathrules.h"
#include "base/pause.h"
#include "base/product.h"
#include "base/progress.h"
#include "base/security.h"
#include "engine/install/copy.h"
#include "engine/package.h"
#include "script/check.h"
#include "script/script.h"

namespace {

struct FilePlan {
  std::vector<PlannedFile> files;
  std::vector<FixedText<520>> dirs;  // made by this run, outermost first
};

FilePlan& plan() {
  static FilePlan p;
  return p;
}

const char* actionName(FileAction action) {
  switch (action) {
    case FileAction::stage:
      return "stage";
    case FileAction::replace:
      return "replace";
    case FileAction::keep:
      return "keep";
    case FileAction::skip:
      return "skip";
    case FileAction::remove:
      return "remove";
  }
  return "";
}

void copyError(const char* source, const char* target, DWORD error) {
  guiErrorBoxF(tr("Error copying file %s\nto %s. Error code is %lu.",
                  "Невозможно копировать файл %s \nв %s. Код ошибки %lu. \n"),
               source, target, error);
}

void cannotCreate(const char* dir) { guiErrorBoxF("Cannot create directory (%s)!", dir); }

// Whether the existing target holds exactly the package's file.
bool sameAsPackaged(const char* target, const PkfEntry& entry) {
  UniqueFile file(CreateFileA(target, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  DWORD high = 0;
  if (GetFileSize(file.get(), &high) != entry.fileSize || high != 0) return false;
  std::uint32_t sum = 0;
  unsigned char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) break;
    sum = pkfChecksum(sum, buffer, got);
  }
  return sum == entry.fileChecksum;
}

// Whether an existing target is kept; asks about a newer, different target.
bool keepExisting(const SectionRecord& rec, const PkfEntry& entry, const char* target) {
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA(target, &fd));
  if (!find) return false;
  find.reset();
  FILETIME targetTime = fd.ftLastWriteTime;
  fsRoundFileTime(&targetTime);
  FILETIME sourceTime{static_cast<DWORD>(entry.lastWriteTime), static_cast<DWORD>(entry.lastWriteTime >> 32)};
  fsRoundFileTime(&sourceTime);
  if (rec.keepExisting) return true;
  if (!rec.askIfNewer || CompareFileTime(&targetTime, &sourceTime) <= 0 || ctx.overwriteAll ||
      sameAsPackaged(target, entry))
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

// The error that putting a new file in the target's place would meet because
// another program holds it; 0 when it is free or absent.
DWORD targetHeld(const char* target) {
  UniqueFile probe(CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (probe) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

// Asks while the target is held; false (after the copy error) on No or on
// another error.
bool waitUntilFree(const char* source, const char* target) {
  for (;;) {
    const DWORD error = targetHeld(target);
    if (error == 0) return true;
    if (error == ERROR_SHARING_VIOLATION &&
        guiAskF(BoxQuestion::fileInUse, guiAttentionCaption(), MB_YESNO | MB_ICONHAND,
                tr("File %s is in use by some application.\nRetry overwriting?",
                   "Файл %s открыт другой задачей. \nПовторить попытку?"),
                target) == IDYES)
      continue;
    copyError(source, target, error);
    return false;
  }
}

// A new file under a fresh name beside `target`: what an earlier run or
// anybody else left at a name is never written through.
UniqueFile createBeside(const char* target, const char* ext, FixedText<560>& name) {
  UniqueFile file;
  fsWithNewName(target, ext, name, [&](const char* candidate) {
    file.reset(CreateFileA(candidate, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
  });
  return file;
}

// Staged files carry the recorded attributes that matter to a reader; the
// archive bit and the like are the file system's business.
void setRecordedAttributes(const char* path, std::uint32_t attributes) {
  const DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept) SetFileAttributesA(path, kept | FILE_ATTRIBUTE_ARCHIVE);
}

// Blocks of 16 KiB gathered into few large writes: a system call per block
// would cost more than the decompression.
class WriteBuffer {
 public:
  explicit WriteBuffer(HANDLE file) : file_(file), buffer_(std::make_unique<unsigned char[]>(kSize)) {}
  bool write(const unsigned char* data, std::size_t size) {
    if (used_ + size > kSize && !flush()) return false;
    if (size >= kSize) return put(data, size);
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    return true;
  }
  bool flush() {
    const std::size_t size = used_;
    used_ = 0;
    return size == 0 || put(buffer_.get(), size);
  }
  DWORD error() const { return error_; }

 private:
  static constexpr std::size_t kSize = 256 * 1024;
  bool put(const unsigned char* data, std::size_t size) {
    DWORD written = 0;
    if (WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) && written == size) return true;
    error_ = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return false;
  }
  HANDLE file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  DWORD error_ = 0;
};

void deleteStaged(PlannedFile& f) {
  if (f.staged.empty()) return;
  fsDeleteFile(f.staged.c_str());
  f.staged.clear();
}

// Expands one file of the package beside its target (or, for the test copy,
// at it). False after the failure has been shown.
bool stageFromPackage(PackageSectionReader& reader, const PkfEntry& entry, const char* sourceName,
                      PlannedFile& f) {
  FixedText<560> name;
  UniqueFile file = f.action == FileAction::remove
                        ? UniqueFile(CreateFileA(f.target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr))
                        : createBeside(f.target.c_str(), kStagedExtension, name);
  if (!file) {
    copyError(sourceName, f.target.c_str(), GetLastError());
    return false;
  }
  f.staged = f.action == FileAction::remove ? FixedText<560>(f.target.view()) : name;
  WriteBuffer out(file.get());
  const bool expanded =
      reader.expand(entry, f.staged.c_str(),
                    [&](const unsigned char* data, std::size_t size) { return out.write(data, size); }) &&
      out.flush();
  DWORD writeError = out.error();
  if (expanded) {
    const FILETIME created{static_cast<DWORD>(entry.creationTime), static_cast<DWORD>(entry.creationTime >> 32)};
    const FILETIME written{static_cast<DWORD>(entry.lastWriteTime), static_cast<DWORD>(entry.lastWriteTime >> 32)};
    SetFileTime(file.get(), &created, nullptr, &written);
  }
  if (!CloseHandle(file.release()) && expanded) writeError = GetLastError();
  if (!expanded || writeError) {
    deleteStaged(f);
    if (writeError)
      copyError(sourceName, f.target.c_str(), writeError);
    else
      guiErrorBoxF(tr("Error extracting files from %s,\ncheck space on drive\n[%s].",
                      "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                   sourceName, reader.message());
    return false;
  }
  setRecordedAttributes(f.staged.c_str(), entry.attributes);
  if (SDReadExecEveryones) SetFileSecurityA(f.staged.c_str(), DACL_SECURITY_INFORMATION, SDReadExecEveryones);
  logEventF("file", "%s %s as %s", actionName(f.action), f.target.c_str(), f.staged.c_str());
  return true;
}

// Puts the staged file in place, the old one stepping aside under a fresh
// name. False with the last error set; the target is then as it was.
bool commitFile(PlannedFile& f) {
  if (f.action == FileAction::replace) {
    fsMakeNormal(f.target.c_str());
    if (!fsWithNewName(f.target.view(), kKeptExtension, f.kept,
                       [&](const char* name) { return fsMoveFile(f.target.c_str(), name) != 0; })) {
      f.kept.clear();
      return false;
    }
  }
  if (!fsMoveFile(f.staged.c_str(), f.target.c_str())) {
    const DWORD error = GetLastError();
    if (!f.kept.empty() && fsMoveFile(f.kept.c_str(), f.target.c_str())) f.kept.clear();
    SetLastError(error);
    return false;
  }
  f.staged.clear();
  f.committed = true;
  if (!f.kept.empty()) logEventF("file", "set aside the old %s as %s", f.target.c_str(), f.kept.c_str());
  logEventF("file", "%s %s", f.kept.empty() ? "copied" : "replaced", f.target.c_str());
  return true;
}

// Once every file is staged: all targets replaced, or none.
bool commitAll() {
  for (PlannedFile& f : plan().files) {
    if (f.action != FileAction::stage && f.action != FileAction::replace) continue;
    // Put in place already, or taken back by an earlier undo.
    if (f.committed || f.staged.empty()) continue;
    if (!commitFile(f)) {
      const DWORD error = GetLastError();
      copyError(f.staged.c_str(), f.target.c_str(), error);
      return false;
    }
  }
  return true;
}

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

// Plans and stages one file of a section, by the section's rules.
bool stageEntry(const SectionRecord& rec, PackageSectionReader& reader, const PkfEntry& entry,
                const FixedText<520>& sourceDir, const char* targetDir) {
  FixedText<520> source(sourceDir);
  source.append(entry.name);

  FixedText<520> target(targetDir);
  char subDir[260] = {};
  GetPrivateProfileStringA(entry.name, "ASubDir", "", subDir, sizeof subDir, ctx.setupScriptPath.c_str());
  if (subDir[0] != '\0') {
    target.append(subDir);
    if (!pathIsContained(subDir)) {
      cannotCreate(target.c_str());
      return false;
    }
    instCreateDirs(target.c_str(), secInstallDirAttributes());
    secureTargetDir(target.c_str());
    target.append("\\");
  }
  target.append(entry.name);

  PlannedFile f;
  f.target = target;
  const bool exists = GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool serverIni = lstrcmpiA(entry.name, kServerIniName) == 0 && ctx.masterStopZazizad == 0;
  // A file that an earlier section of this package already stages: the later
  // one takes its place at the commit, as a later copy wrote over an earlier.
  bool stagedEarlier = false;
  for (const PlannedFile& other : plan().files)
    if ((other.action == FileAction::stage || other.action == FileAction::replace) &&
        lstrcmpiA(other.target.c_str(), target.c_str()) == 0)
      stagedEarlier = true;
  if (ctx.testCopy) {
    // The test copy goes through the drive's own "TEMP\": a file that is
    // there already is not the copy's to replace or delete.
    f.action = exists ? FileAction::skip : FileAction::remove;
  } else if (stagedEarlier) {
    f.action = rec.keepExisting ? FileAction::keep : FileAction::replace;
  } else if (exists && !serverIni && keepExisting(rec, entry, target.c_str())) {
    f.action = FileAction::keep;
  } else {
    f.action = exists ? FileAction::replace : FileAction::stage;
  }
  if (f.action == FileAction::keep || f.action == FileAction::skip) {
    logEventF("file", "%s %s", f.action == FileAction::keep ? "kept" : "skipped", target.c_str());
    plan().files.push_back(f);
    return reader.skip(entry) || (guiErrorBoxF(tr("Error extracting files from %s,\ncheck space on drive\n[%s].",
                                                  "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                                               source.c_str(), reader.message()),
                                  false);
  }
  FixedText<400> status;
  status.format(tr("Copying file %s ...", "Копирование файла %s ..."), entry.name);
  guiSetStatus(status.c_str());
  if (f.action == FileAction::replace && exists && !waitUntilFree(source.c_str(), target.c_str())) return false;
  // Recorded before staging, so that a failure midway is undone with the rest.
  plan().files.push_back(f);
  PlannedFile& placed = plan().files.back();
  if (!stageFromPackage(reader, entry, source.c_str(), placed)) return false;
  if (placed.action == FileAction::remove) {
    fsDeleteFile(placed.target.c_str());
    placed.staged.clear();
  }
  setupPace(30);
  ctx.copiedBytes += entry.fileSize;
  if (ctx.totalBytes != 0) guiSetProgress(guiPercent(ctx.copiedBytes, ctx.totalBytes));
  return true;
}

int stageSection(const SectionRecord& rec) {
  if (rec.name.empty() || !rec.selected) return 1;
  const PackageSection* section = instFindSection(rec.name.c_str());
  if (!section) {
    guiErrorBoxF("ERROR: Section %s not present!\n", rec.name.c_str());
    return 0;
  }
  FixedText<520> sourceDir = setupSectionPath(*section);
  sourceDir.append("\\");

  FixedText<520> targetDir;
  if (ctx.testCopy) {
    if (instIsUncInstallDir()) {
      const FixedText<520> share = instUncShareRoot(ctx.installDir.c_str());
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
  if (!instCreateDirs(targetDir.c_str(), secInstallDirAttributes())) {
    cannotCreate(targetDir.c_str());
    return 0;
  }
  if (!ctx.testCopy) secureTargetDir(targetDir.c_str());

  PackageSectionReader reader(*section);
  for (;;) {
    PkfEntry entry;
    const int rc = reader.next(entry);
    if (rc < 0) return 1;
    if (rc == 0) {
      guiErrorBoxF(tr("Error extracting files from %s,\ncheck space on drive\n[%s].",
                      "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                   setupSectionPath(*section).c_str(), reader.message());
      return 0;
    }
    if (!stageEntry(rec, reader, entry, sourceDir, targetDir.c_str())) return 0;
  }
}

void rollbackProblem(const char* what, const char* path, DWORD error) {
  logEventF("rollback", "%s %s failed (%lu)", what, path, error);
}

}  // namespace

void instNewPlan() {
  plan().files.clear();
  plan().dirs.clear();
}

std::span<const PlannedFile> instPlannedFiles() { return plan().files; }

bool instCreateDirs(const char* path, SECURITY_ATTRIBUTES* sa) {
  // The levels that do not exist yet, innermost first.
  std::vector<FixedText<520>> missing;
  FixedText<520> level(path);
  while (!level.empty() && level.back() == '\\') level = level.view().substr(0, level.size() - 1);
  while (!level.empty() && GetFileAttributesA(level.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.push_back(level);
    const std::size_t cut = level.view().rfind('\\');
    if (cut == std::string_view::npos || cut < 3) break;
    level = level.view().substr(0, cut);
  }
  const bool made = fsCreatePath(path, sa) != 0;
  const DWORD error = GetLastError();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (GetFileAttributesA(it->c_str()) != INVALID_FILE_ATTRIBUTES) plan().dirs.push_back(*it);
  SetLastError(error);
  return made;
}

int instCopyFiles() {
  guiShowProgress();
  // Only administrators may change what the services and the next elevated
  // run will load from here.
  secSetFileDacl(ctx.installDir.c_str(), secDescriptorOf(secInstallDirAttributes()));
  ctx.copiedBytes = 0;
  ctx.overwriteAll = false;
  // Nothing is replaced while files are still being staged: a failure or a
  // refusal midway leaves every target as it was.
  for (const SectionRecord& rec : setupSectionTable()) {
    if (rec.name.empty()) break;
    if (!stageSection(rec)) {
      instRollBackFiles();
      return 0;
    }
  }
  if (!commitAll()) {
    instRollBackFiles();
    return 0;
  }
  guiHideProgress();
  return 1;
}

int instPlaceMadeFile(const char* target, const char* source, const std::function<bool(const char* staged)>& make) {
  PlannedFile f;
  f.target = target;
  f.action = GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES ? FileAction::replace : FileAction::stage;
  if (f.action == FileAction::replace && !waitUntilFree(source, target)) return 0;
  FixedText<560> name;
  if (!fsWithNewName(target, kStagedExtension, name, make)) {
    copyError(source, target, GetLastError());
    return 0;
  }
  f.staged = name;
  if (SDReadExecEveryones) SetFileSecurityA(f.staged.c_str(), DACL_SECURITY_INFORMATION, SDReadExecEveryones);
  plan().files.push_back(f);
  if (!commitFile(plan().files.back())) {
    copyError(source, target, GetLastError());
    deleteStaged(plan().files.back());
    return 0;
  }
  return 1;
}

void instSetAside(const char* path) {
  PlannedFile f;
  f.target = path;
  f.action = FileAction::stage;
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    f.action = FileAction::replace;
    if (!fsWithNewName(f.target.view(), kKeptExtension, f.kept,
                       [&](const char* name) { return fsMoveFile(path, name) != 0; })) {
      // It stays and is written over: nothing to put back.
      f.kept.clear();
      return;
    }
  }
  f.committed = true;
  plan().files.push_back(f);
}

int instRollBackFiles() {
  bool clean = true;
  auto& files = plan().files;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    PlannedFile& f = *it;
    if (!f.staged.empty()) {
      if (!fsDeleteFile(f.staged.c_str())) {
        rollbackProblem("deleting the staged", f.staged.c_str(), GetLastError());
        clean = false;
      }
      f.staged.clear();
    }
    if (!f.committed) continue;
    // The new file goes; where it is held, it steps aside to be deleted at
    // the next restart, so that the old one can take its place.
    if (!fsDeleteFile(f.target.c_str())) {
      FixedText<560> aside;
      if (fsWithNewName(f.target.view(), kStagedExtension, aside,
                        [&](const char* name) { return fsMoveFile(f.target.c_str(), name) != 0; })) {
        fsDeleteAtRestart(aside.c_str());
      } else {
        rollbackProblem("removing the new", f.target.c_str(), GetLastError());
        clean = false;
        continue;
      }
    }
    if (!f.kept.empty()) {
      if (!fsMoveFile(f.kept.c_str(), f.target.c_str())) {
        rollbackProblem("restoring the old", f.target.c_str(), GetLastError());
        clean = false;
        continue;
      }
      f.kept.clear();
    }
    f.committed = false;
    logEventF("rollback", "%s %s", f.action == FileAction::replace ? "restored" : "removed", f.target.c_str());
  }
  // Directories this run made, innermost first; one that holds anything
  // else is not ours to remove.
  auto& dirs = plan().dirs;
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
    if (fsRemoveDir(it->c_str())) logEventF("rollback", "removed directory %s", it->c_str());
  dirs.clear();
  if (clean) return 1;
  guiErrorBoxF(tr("The installation could not be undone completely: some files of %s are not as they were "
                  "(the log names them).",
                  "Установку не удалось отменить полностью: некоторые файлы в %s не восстановлены "
                  "(они перечислены в журнале)."),
               ctx.installDir.c_str());
  return 0;
}

void instFinishFiles() {
  for (PlannedFile& f : plan().files) {
    if (f.kept.empty()) continue;
    if (fsDeleteFile(f.kept.c_str())) {
      logEventF("file", "deleted the old %s", f.kept.c_str());
    } else if (fsDeleteAtRestart(f.kept.c_str())) {
      logEventF("file", "the old %s is still held: it is deleted at the next restart", f.kept.c_str());
    } else {
      logEventF("file", "the old %s cannot be deleted (%lu)", f.kept.c_str(), GetLastError());
    }
    f.kept.clear();
  }
  plan().files.clear();
  plan().dirs.clear();
}
