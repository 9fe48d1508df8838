#include "engine/package.h"

#include <cstdio>
#include <optional>

#include "archive/pkf_pending.h"
#include "archive/pkf_sha256.h"
#include "base/box.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/product.h"
#include "base/progress.h"
#include "engine/network/remote.h"
#include "script/rules/version.h"
#include "script/script.h"

namespace {

// Where the package's bytes are, for the whole run: a file held open (the
// program's own, or a developer's package), or the resource in the image.
struct PackageSource {
  PkfFile file;
  std::uint64_t begin = 0;
  const unsigned char* memory = nullptr;
  std::uint64_t size = 0;
  FixedText<520> name;
};

PackageSource& source() {
  static PackageSource s;
  return s;
}

FixedText<520>& namedPackageFile() {
  static FixedText<520> path;
  return path;
}

void closePackage() {
  PackageSource& s = source();
  s.file.close();
  s = PackageSource{};
}

std::unique_ptr<PkfStream> packageWindow(std::uint64_t at, std::uint64_t size) {
  PackageSource& s = source();
  if (s.memory) return std::make_unique<PkfMemoryRange>(s.memory + at, size, s.name.c_str());
  return std::make_unique<PkfFileRange>(s.file, s.begin + at, size, s.name.c_str());
}

// The largest package read from the mapped image rather than from the file.
constexpr DWORD kMappedPackageMax = 16u << 20;

}  // namespace

bool setupFileOffsetOf(HINSTANCE module, const void* at, std::uint64_t size, std::uint64_t& offset) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto rva = static_cast<std::uint64_t>(static_cast<const unsigned char*>(at) - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD n = 0; n < nt->FileHeader.NumberOfSections; ++n, ++section) {
    if (rva >= section->VirtualAddress && rva + size <= section->VirtualAddress + section->SizeOfRawData) {
      offset = section->PointerToRawData + (rva - section->VirtualAddress);
      return true;
    }
  }
  return false;
}

namespace {

struct Resource {
  const unsigned char* data = nullptr;
  DWORD size = 0;
};

// Empty on success, else the message to show.
FixedText<600> findResource(HINSTANCE instance, const char* name, Resource& found) {
  FixedText<600> msg;
  HRSRC res = FindResourceA(instance, name, kPackageResourceType);
  if (!res) return msg = "Cannot find data resource!";
  HGLOBAL mem = LoadResource(instance, res);
  if (!mem) return msg = "Cannot load data resource!";
  found.data = static_cast<const unsigned char*>(LockResource(mem));
  if (!found.data) return msg = "Cannot lock data resource!";
  found.size = SizeofResource(instance, res);
  if (found.size == 0) return msg = "SizeofResource() failed!";
  return msg;
}

// The program's own file, read by name as an ordinary file: the working set
// stays the size of a read buffer, where the mapped image would keep every
// page it was read through. The name may meanwhile lead to another file (a
// running program may be renamed and something else put in its place), so
// the bytes read must hash to what the image, which cannot change, says
// they are; the file is held so that nobody may write it meanwhile.
bool openOwnFile(const Resource& package) {
  PackageSource& s = source();
  char path[MAX_PATH] = {};
  const DWORD got = GetModuleFileNameA(ctx.instance, path, sizeof path);
  if (got == 0 || got >= sizeof path) return false;
  std::uint64_t offset = 0;
  if (!setupFileOffsetOf(ctx.instance, package.data, package.size, offset)) return false;
  PkfFileInfo info;
  if (!s.file.openRead(path) || !s.file.info(info) || info.size < offset + package.size) {
    s.file.close();
    return false;
  }
  s.begin = offset;
  s.size = package.size;
  s.name = path;
  return true;
}

// Finds the package: a package file named for the run (the tests') or a
// developer build's; the program's own file when the image carries the
// package's digest (`digest` gets it); else the resource where the loader
// mapped it (what it maps cannot change while the program runs). Empty on
// success, else the message to show.
FixedText<600> openPackage(std::optional<PkfSha256Digest>& digest) {
  closePackage();
  PackageSource& s = source();
  digest.reset();
  FixedText<520> packageFile = namedPackageFile();
  if (!packageFile.empty() || setupFindDevPackage(packageFile)) {
    PkfFileInfo info;
    if (s.file.openRead(packageFile.c_str()) && s.file.info(info)) {
      s.size = info.size;
      s.name = packageFile;
      logEventF("package", "read in place from %s", s.name.c_str());
      return {};
    }
    s.file.close();
  }
  Resource package;
  FixedText<600> msg = findResource(ctx.instance, kPackageResourceName, package);
  if (!msg.empty()) return msg;
  // A small package is read where the loader mapped it: its pages cost
  // little, and nothing needs hashing. A large one is read from the file,
  // whose working set is a read buffer whatever the package's size.
  Resource hash;
  if (package.size > kMappedPackageMax && findResource(ctx.instance, kPackageHashResourceName, hash).empty() &&
      hash.size >= PkfSha256Digest{}.size() && openOwnFile(package)) {
    digest.emplace();
    std::copy(hash.data, hash.data + digest->size(), digest->begin());
    logEventF("package", "read in place from the file %s", s.name.c_str());
    return msg;
  }
  s.memory = package.data;
  s.size = package.size;
  GetModuleFileNameA(ctx.instance, s.name.data(), static_cast<DWORD>(s.name.capacity));
  s.name.seal();
  logEventF("package", "read in place from the resources of %s", s.name.c_str());
  return msg;
}

// Pages of the mapped package once read are given back as the reading goes
// on: the working set stays the size of what is being read, not of the
// package.
class PageTrimmer {
 public:
  // `window` begins `start` bytes into the package.
  PageTrimmer(const PkfStream& window, std::uint64_t start) : window_(window), start_(start) {}
  void operator()() {
    const unsigned char* base = source().memory;
    if (!base) return;
    const std::uint64_t at = window_.position();
    if (at - trimmed_ < kStep) return;
    // Pages that were never locked leave the working set: they stay mapped
    // and come back from the file if read again.
    VirtualUnlock(const_cast<unsigned char*>(base) + start_ + trimmed_, static_cast<SIZE_T>(at - trimmed_));
    trimmed_ = at;
  }

 private:
  static constexpr std::uint64_t kStep = 1 << 20;
  const PkfStream& window_;
  std::uint64_t start_;
  std::uint64_t trimmed_ = 0;
};

// The target's system drive letter: where its Windows directory lives.
char systemDriveLetter() {
  char windir[MAX_PATH] = {};
  const DWORD got = ctx.networkMode ? setupNGetWindowsDirectory(windir, sizeof windir)
                                    : GetWindowsDirectoryA(windir, sizeof windir);
  return got && windir[0] ? windir[0] : 'c';
}

// The only files of the package the installer itself opens as files.
bool writtenToTemp(const char* name) {
  return lstrcmpiA(name, kServerIniName) == 0 || lstrcmpiA(name, kUpgradeLibName) == 0;
}

bool expandToFile(PkfStreamArchive& archive, const PkfEntry& entry, const char* path) {
  PkfPendingFile output(path);
  if (!output.create(entry.attributes, PkfLinks::refuse)) {
    char text[800];
    std::snprintf(text, sizeof text, "Cannot create file %s (%u)", path, pkfLastError());
    return archive.fail(text);
  }
  if (!pkfExpandEntry(archive, entry, path, [&](const unsigned char* data, std::size_t size) {
        return output.file.write(data, size);
      }))
    return false;
  output.file.setTimes(entry.creationTime, entry.lastWriteTime);
  output.file.finishAttributes();
  if (!output.file.close()) {
    char text[800];
    std::snprintf(text, sizeof text, "Cannot write file %s (%u)", path, pkfLastError());
    return archive.fail(text);
  }
  output.keep();
  return true;
}

// Lists one section from its archive, verifying every block; its script and
// upgrade library go to its directory under the temporary directory.
bool readSection(PkfStreamArchive& section, PackageSection& listed, const char* dir) {
  if (!section.open()) return false;
  bool dirMade = false;
  for (;;) {
    PkfEntry entry;
    const int rc = section.next(entry);
    if (rc == 0) return false;
    if (rc < 0) return true;
    if (writtenToTemp(entry.name)) {
      // It inherits the temporary directory's rights: only Administrators and
      // LocalSystem may write what the installer is about to read and load.
      if (!dirMade && !CreateDirectoryA(dir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        char text[800];
        std::snprintf(text, sizeof text, "Cannot create file %s (%lu)", dir, GetLastError());
        return section.fail(text);
      }
      dirMade = true;
      FixedText<800> path;
      path.format("%s\\%s", dir, entry.name);
      if (!expandToFile(section, entry, path.c_str())) return false;
    } else if (!section.verifyStored(entry)) {
      return false;
    }
    listed.files.push_back(entry);
  }
}

}  // namespace

void setupUsePackageFile(const char* path) {
  closePackage();
  namedPackageFile() = path ? path : "";
}

FixedText<520> setupSectionPath(const PackageSection& section) {
  FixedText<520> path;
  path.format("%s\\%s", ctx.tempDir.c_str(), section.archive.name);
  return path;
}

namespace {

// What the setup scripts tell the run, as it was before a package was read.
struct ScriptInfo {
  std::uint32_t version;
  FixedText<520> script;
  decltype(ctx.buildTime) buildTime;
  decltype(ctx.productLongName) longName;
  decltype(ctx.productName) name;
  decltype(ctx.supportEmail) email;
  FixedText<520> defaultDir;
  FixedText<520> library;

  static ScriptInfo now() {
    return {ctx.packageVersion, ctx.setupScriptPath, ctx.buildTime, ctx.productLongName, ctx.productName,
            ctx.supportEmail, ctx.defaultInstallDir, ctx.upgradeLibPath};
  }
  void restore() const {
    ctx.packageVersion = version;
    ctx.setupScriptPath = script;
    ctx.buildTime = buildTime;
    ctx.productLongName = longName;
    ctx.productName = name;
    ctx.supportEmail = email;
    ctx.defaultInstallDir = defaultDir;
    ctx.upgradeLibPath = library;
  }
};

int readPackage(const ScriptInfo& before) {
  guiSetProgress(0);
  ctx.packageSections.clear();
  std::optional<PkfSha256Digest> digest;
  const FixedText<600> msg = openPackage(digest);
  if (!msg.empty()) {
    guiErrorBox(msg.c_str());
    return 0;
  }
  PackageSource& s = source();
  std::unique_ptr<PkfStream> window = packageWindow(0, s.size);
  PkfSha256 hash;
  if (digest)
    static_cast<PkfFileRange&>(*window).watchBytes([&](const void* data, std::size_t size) { hash.update(data, size); });
  PageTrimmer trim(*window, 0);
  const auto tick = [&] {
    trim();
    guiSetProgress(guiPercent(window->position(), window->size()));
  };

  PkfStreamArchive package(*window, s.name.c_str());
  auto packageFailed = [&] {
    guiErrorBoxF(
        tr("Error extracting section files to %s,\ncheck space on destination drive\n[%s].",
           "Ошибка извлечения файлов секций в каталог %s,\nпроверьте место на диске назначения\n[%s]."),
        ctx.tempDir.c_str(), package.message());
    return 0;
  };
  if (!package.open()) return packageFailed();
  try {
    for (;;) {
      PkfEntry entry;
      const int rc = package.next(entry);
      if (rc == 0) return packageFailed();
      if (rc < 0) break;
      PackageSection listed;
      listed.archive = entry;
      listed.dataAt = window->position();
      const FixedText<520> dir = setupSectionPath(listed);
      PkfEntryReader bytes(*window, entry, s.name.c_str(), dir.c_str());
      bytes.onBlock(tick);
      // The stored checksum proves the section's bytes whole; what they
      // decode to is the section archive, whose every entry is verified in
      // turn.
      bytes.verify(true, false);
      PkfStreamArchive section(bytes, dir.c_str());
      if (!readSection(section, listed, dir.c_str()) || !bytes.finish()) {
        guiErrorBoxF(tr("Error extracting files from %s,\ncheck space on drive\n[%s].",
                        "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                     dir.c_str(), *section.message() ? section.message() : bytes.message());
        return 0;
      }
      logEventF("package", "section %s: %u files", entry.name, static_cast<unsigned>(listed.files.size()));
      ctx.packageSections.push_back(std::move(listed));
      setupReadScriptInfo(dir.c_str());
    }
  } catch (const std::bad_alloc&) {
    guiErrorBoxF("Not enough memory (%s)", s.name.c_str());
    return 0;
  }
  if (digest && hash.finish() != *digest) {
    // Nothing its scripts said is believed, down to the product name in the
    // caption of this message.
    before.restore();
    guiErrorBoxF(tr("The program file %s has changed since it was started: its package cannot be trusted.",
                    "Файл программы %s изменился после запуска: его пакету нельзя доверять."),
                 s.name.c_str());
    logEventF("package", "the bytes read from %s are not the package the program carries", s.name.c_str());
    ctx.packageSections.clear();
    return 0;
  }
  guiSetProgress(100);
  return 1;
}

}  // namespace

int setupReadPackage() {
  const ScriptInfo before = ScriptInfo::now();
  if (readPackage(before)) return 1;
  // A refused package lists nothing: no step may copy from its sections
  // read before the damage.
  ctx.packageSections.clear();
  before.restore();
  return 0;
}

void setupReadScriptInfo(const char* dir) {
  if (!dir || !*dir) return;
  FixedText<520> base(dir);
  fsAddBackslash(base);
  FixedText<520> script;
  script.format("%s%s", base.c_str(), kServerIniName);

  if (const auto packed = setupReadScriptVersion(script.c_str())) {
    ctx.packageVersion = *packed;
    ctx.setupScriptPath = script;
    GetPrivateProfileStringA("Info", "BuildTime", "", ctx.buildTime.data(), 50, script.c_str());
    ctx.buildTime.seal();
    ctx.productLongName = setupGetCprtValue(ctx.english ? "ProductLongName" : "ProductLongNameR");
    ctx.productName = setupGetCprtValue(ctx.english ? "ProductName" : "ProductNameR");
    ctx.supportEmail = setupGetCprtValue("E-Mail");
    FixedText<520> dirValue(setupGetCprtValue(ctx.is64BitWindows ? "0DefaultInstDir64" : "0DefaultInstDir"));
    ctx.defaultInstallDir.format("%c%s", systemDriveLetter(), dirValue.c_str());
    // The target's drive as this computer reaches it: the files go there.
    if (ctx.networkMode) fsLocalToAdminShare(ctx.defaultInstallDir, ctx.targetComputer.c_str());
  }
  FixedText<520> lib;
  lib.format("%s%s", base.c_str(), kUpgradeLibName);
  if (GetFileAttributesA(lib.c_str()) != INVALID_FILE_ATTRIBUTES) ctx.upgradeLibPath = lib;
}

PackageSectionReader::PackageSectionReader(const PackageSection& section) {
  const FixedText<520> dir = setupSectionPath(section);
  window_ = packageWindow(section.dataAt, section.archive.storedSize);
  bytes_ = std::make_unique<PkfEntryReader>(*window_, section.archive, source().name.c_str(), dir.c_str());
  bytes_->onBlock([trim = std::make_shared<PageTrimmer>(*window_, section.dataAt)] { (*trim)(); });
  // Verified whole when the package was read, and nobody can have changed
  // them since (the image cannot change, a file read is held against
  // writers): each file's own checksum of what it expands to is enough.
  bytes_->verify(false, false);
  archive_ = std::make_unique<PkfStreamArchive>(*bytes_, dir.c_str());
}

PackageSectionReader::~PackageSectionReader() = default;

int PackageSectionReader::next(PkfEntry& entry) {
  if (!opened_) {
    if (!archive_->open()) return 0;
    opened_ = true;
  }
  return archive_->next(entry);
}

bool PackageSectionReader::skip(const PkfEntry& entry) { return archive_->skipData(entry); }

bool PackageSectionReader::expand(const PkfEntry& entry, const char* outPath, const PkfBlockWriter& write,
                                  const std::function<void()>& tick) {
  return pkfExpandEntry(*archive_, entry, outPath, write, tick, false);
}

const char* PackageSectionReader::message() const { return archive_->message(); }
