#include "engine/install/uninstall_entry.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/pe_resources.h"

#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/pause.h"
#include "base/product.h"
#include "base/progress.h"
#include "base/registry.h"
#include "base/security.h"
#include "engine/install/file_plan.h"
#include "engine/package.h"
#include "script/script.h"

UninstallEntry instMakeUninstallEntry(const char* displayName, std::uint32_t version, const char* publisher,
                                      const char* localDir, const SYSTEMTIME& date, std::uint64_t bytes) {
  UninstallEntry entry;
  entry.displayName = displayName;
  entry.displayVersion.format("%u.%u", version >> 16, version & 0xFFFFu);
  entry.publisher = publisher;
  FixedText<520> dir(localDir);
  if (!dir.empty() && dir.back() == '\\') dir = dir.view().substr(0, dir.size() - 1);
  entry.installLocation = dir;
  entry.installDate.format("%04u%02u%02u", date.wYear, date.wMonth, date.wDay);
  entry.estimatedSizeKb = setupBytesToKb(bytes);
  entry.displayIcon.format("%s\\%s", dir.c_str(), kUninstallerName);
  // Quoted: Windows and the fleet tools start the string as a command line,
  // and an unquoted path with a blank would start another program.
  entry.uninstallString.format("\"%s\"", entry.displayIcon.c_str());
  entry.quietUninstallString.format("\"%s\" -s -uninstall", entry.displayIcon.c_str());
  return entry;
}

const char* instPublisher() {
  const char* named = setupGetCprtValue("Publisher");
  return named[0] ? named : kMakerName;
}

namespace {

// A file mapped read-only: its pages are read when touched, and only then,
// so the installer's package in its own file costs nothing when the
// uninstaller is made without it. Writers are kept out while it is mapped.
class ReadOnlyMapping {
 public:
  explicit ReadOnlyMapping(const char* path) {
    UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.get(), &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return;
    if (high != 0 || size == 0) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return;
    }
    file_ = std::move(file);
    mapping_.reset(CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (mapping_) view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    if (view_) size_ = size;
  }
  explicit operator bool() const { return static_cast<bool>(view_); }
  PeView bytes() const { return {static_cast<const unsigned char*>(view_.get()), size_}; }

 private:
  UniqueFile file_;
  UniqueKernelHandle mapping_;
  UniqueMappedView view_;  // unmapped first, before the mapping and the file close
  std::size_t size_ = 0;
};

// A new file of these bytes; nothing is left of one that could not be
// written whole.
bool writeNew(const char* path, const PeImage& bytes) {
  UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD put = 0;
  if (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size() &&
      CloseHandle(file.release()))
    return true;
  const DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  file.reset();
  DeleteFileA(path);
  SetLastError(error);
  return false;
}

// Whether the file read by name is the program that runs: the running one
// may have been renamed and another put in its place, which would become
// every later removal's elevated uninstaller. A stamped program carries the
// digest of itself without its package; an unstamped one (a developer's)
// carries none and is taken as it is.
bool isRunningProgram(PeView file) {
  HRSRC hashRes = FindResourceA(ctx.instance, kPackageHashResourceName, kPackageResourceType);
  HRSRC packageRes = FindResourceA(ctx.instance, kPackageResourceName, kPackageResourceType);
  if (!hashRes || !packageRes || SizeofResource(ctx.instance, hashRes) != 64) return true;
  const auto* hash = static_cast<const unsigned char*>(LockResource(LoadResource(ctx.instance, hashRes)));
  const void* packageBytes = LockResource(LoadResource(ctx.instance, packageRes));
  if (!hash || !packageBytes) return false;
  // The headers as the loader mapped them: the ones the running program has.
  const auto* base = reinterpret_cast<const unsigned char*>(ctx.instance);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  auto layout = peDigestLayout(PeView(base, nt->OptionalHeader.SizeOfHeaders));
  const DWORD packageSize = SizeofResource(ctx.instance, packageRes);
  std::uint64_t packageAt = 0, hashAt = 0;
  if (!layout || !setupFileOffsetOf(ctx.instance, packageBytes, packageSize, packageAt) ||
      !setupFileOffsetOf(ctx.instance, hash, 64, hashAt))
    return false;
  layout->skipped.push_back({packageAt, packageSize});
  layout->skipped.push_back({hashAt, 64});
  const auto digest = peImageDigest(file, *layout);
  return digest && std::equal(digest->begin(), digest->end(), hash + 32);
}

std::vector<unsigned char> textResource(const char* value) {
  return std::vector<unsigned char>(value, value + std::strlen(value) + 1);
}

// Makes in `image` the uninstaller of the program `self`: the package
// goes (the uninstaller neither needs nor looks for one) and its resource
// section is rebuilt to fit, so it is small; the mark comes, and the names
// and the registry value name become the installed script's, which the
// uninstaller has no other way to know. A signed installer's signature would
// not cover the changed image: the copy carries none. 0 with the last error
// set.
int instMakeUninstaller(const char* self, PeImage& image) {
  std::vector<PeResource> resources;
  resources.push_back({"TM", kUninstallerMark, 0, {1, 0, 0, 0}});
  auto text = [&](const char* name, const char* value) {
    if (value[0]) resources.push_back({"TM", name, 0, textResource(value)});
  };
  text("RBP", ctx.regValueName.c_str());
  if (!ctx.setupScriptPath.empty()) {
    const struct {
      const char* resource;
      const char* key;
    } names[] = {{"PN00", "ProductName"}, {"PNR0", "ProductNameR"}, {"PLN0", "ProductLongName"},
                 {"PLNR", "ProductLongNameR"}};
    for (const auto& name : names) text(name.resource, FixedText<256>(setupGetCprtValue(name.key)).c_str());
  }
  // No package, and so no digest of one to check the uninstaller against.
  const std::vector<PeResourceName> package = {{kPackageResourceType, kPackageResourceName},
                                               {kPackageResourceType, kPackageHashResourceName}};
  std::string why;
  {
    const ReadOnlyMapping file(self);
    if (!file) return 0;
    why = isRunningProgram(file.bytes()) ? peUpdateResourcesFrom(file.bytes(), resources, package, image, true)
                                         : "is not the program that runs";
  }
  if (!why.empty()) {
    logEventF("file", "the uninstaller cannot be made of %s: it %s", self, why.c_str());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return 0;
  }
  return 1;
}

}  // namespace

int instWriteUninstaller() {
  guiSetStatus(tr("Writing the uninstaller ...", "Запись программы удаления ..."));
  setupPace(300);
  FixedText<520> self;
  GetModuleFileNameA(ctx.instance, self.data(), static_cast<DWORD>(self.capacity));
  self.seal();
  FixedText<520> target(ctx.installDir);
  fsAddBackslash(target);
  target.append(kUninstallerName);
  // Made in memory and written once, beside its target as every file of the
  // package is, and put in place with them.
  PeImage image;
  if (!instMakeUninstaller(self.c_str(), image)) {
    guiErrorBoxF(tr("Cannot make the uninstaller %s (error %lu)!", "Невозможно создать программу удаления %s (ошибка %lu)!"),
                 target.c_str(), GetLastError());
    return 0;
  }
  const bool placed = instPlaceMadeFile(target.c_str(), self.c_str(),
                                        [&](const char* staged) { return writeNew(staged, image); });
  return placed ? 1 : 0;
}

namespace {

int writeEntry(const UninstallEntry& entry) {
  const struct {
    const char* name;
    const char* value;
  } texts[] = {{"DisplayName", entry.displayName.c_str()},
               {"DisplayVersion", entry.displayVersion.c_str()},
               {"Publisher", entry.publisher.c_str()},
               {"InstallLocation", entry.installLocation.c_str()},
               {"InstallDate", entry.installDate.c_str()},
               {"DisplayIcon", entry.displayIcon.c_str()},
               {"UninstallString", entry.uninstallString.c_str()},
               {"QuietUninstallString", entry.quietUninstallString.c_str()}};
  for (const auto& text : texts) {
    if (!regSetString(ctx.registryRoot, kUninstallKey, text.name, text.value)) return 0;
    logEventF("registry", "set HKLM\\%s\\%s = %s", kUninstallKey, text.name, text.value);
  }
  const struct {
    const char* name;
    DWORD value;
  } numbers[] = {{"EstimatedSize", entry.estimatedSizeKb}, {"NoModify", 1}, {"NoRepair", 1}};
  for (const auto& number : numbers) {
    if (!regSetDword(ctx.registryRoot, kUninstallKey, number.name, number.value)) return 0;
    logEventF("registry", "set HKLM\\%s\\%s = %lu", kUninstallKey, number.name, number.value);
  }
  return 1;
}

}  // namespace

int instWriteUninstallEntry() {
  guiSetStatus(tr("Registering the installation with Windows ...", "Регистрация установки в Windows ..."));
  setupPace(300);
  FixedText<520> dir(ctx.installDir);
  if (ctx.networkMode && !fsAdminShareToLocal(dir.data())) {
    guiErrorBox("instWriteUninstallEntry(): wrong server path format!");
    return 0;
  }
  UniqueRegKey old;
  const bool existed = RegOpenKeyExA(ctx.registryRoot, kUninstallKey, 0, KEY_READ, old.put()) == ERROR_SUCCESS;
  old.reset();
  SYSTEMTIME today;
  GetLocalTime(&today);
  const UninstallEntry entry = instMakeUninstallEntry(ctx.productLongName.c_str(), ctx.packageVersion,
                                                      instPublisher(), dir.c_str(), today,
                                                      fsTreeBytes(ctx.installDir.c_str()));
  // The entry's strings are started elevated by whoever removes the
  // program: only administrators may change them, as the product key.
  if (regCreateKeyPath(ctx.registryRoot, kUninstallKey) && (!ctx.isNT || regSetKeyDacl(ctx.registryRoot, kUninstallKey)) &&
      writeEntry(entry))
    return 1;
  const DWORD error = GetLastError();
  if (!existed) RegDeleteKeyA(ctx.registryRoot, kUninstallKey);
  guiErrorBoxF(tr("Cannot register the installation with Windows: HKLM\\%s (error %lu)!",
                  "Невозможно зарегистрировать установку в Windows: HKLM\\%s (ошибка %lu)!"),
               kUninstallKey, error);
  return 0;
}
