#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include "engine/package.h"
#include "engine/install/file_plan.h"
#include "engine/install/uninstall_entry.h"
#include "archive/pe_resources.h"
#include "archive/pkf_file.h"
#include "archive/pkf_sha256.h"
#include "box_script.h"
#include "context_reset.h"
#include "base/pause.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/product.h"
#include "base/security.h"
#include "package_fixture.h"
#include "registry_root.h"

namespace {

const std::string kScript =
    "[Info]\nVersion=2.1\nBuildTime=2026-12-01\n"
    "[Cprt0]\n6=Cprt0\nProductLongName=Tessaly Server\nProductLongNameR=Сервер Тессали\n"
    "ProductName=TServer\nProductNameR=ТСервер\nE-mail=support@tessaly.example\n"
    "0DefaultInstDir=:\\Tessaly\n0DefaultInstDir64=:\\Tessaly64\n";


// Every file below `dir`, as paths relative to it, in order.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& [path, content] : tree(dir))
    if (content != "<dir>") found.push_back(path);
  return found;
}

// A section as its listing shows it: its name and its files with their sizes.
using Listed = std::pair<std::string, std::vector<std::pair<std::string, std::uint64_t>>>;

std::vector<Listed> listing() {
  std::vector<Listed> sections;
  for (const PackageSection& s : ctx.packageSections) {
    Listed listed{s.archive.name, {}};
    for (const PkfEntry& f : s.files) listed.second.emplace_back(f.name, f.fileSize);
    sections.push_back(listed);
  }
  return sections;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    resetContext();
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    secBuildEveryonesSD();
    ctx.english = true;
    ctx.tempDir = temp_.path();
  }
  // The package file is let go of before the directories are deleted.
  void TearDown() override { setupUsePackageFile(nullptr); }
  std::string packagePath() const { return work_.path() + "\\server.pkf"; }
  // Builds the package and names it as the one the run reads.
  bool usePackage(const std::vector<FixtureSection>& sections) {
    if (!makePackage(work_.path(), packagePath(), sections)) return false;
    setupUsePackageFile(packagePath().c_str());
    return true;
  }
  TempDir temp_{"tmp"};
  TempDir work_{"work"};
};

TEST_F(Package, SectionsAreListedInPlaceAndOnlyTheScriptsReachTheTemporaryDirectory) {
  ASSERT_TRUE(usePackage({{"Main", {{"orvnserv.ini", kScript}, {"tssupgr.dll", "lib"}, {"a.exe", "A"}}},
                          {"Data", {{"base.db", std::string(100000, 'd')}, {"tssupgr.dll.bak", "old lib"}}},
                          {"Empty", {}}}));
  const auto packageSize = fsFileSize(packagePath().c_str());
  RecordingProgressBar bar;
  ctx.progressBar = bar.window();
  ASSERT_EQ(setupReadPackage(), 1);

  const std::vector<Listed> expected = {
      {"Main", {{"orvnserv.ini", kScript.size()}, {"tssupgr.dll", 3}, {"a.exe", 1}}},
      {"Data", {{"base.db", 100000}, {"tssupgr.dll.bak", 7}}},
      {"Empty", {}},
  };
  EXPECT_EQ(listing(), expected);
  // Each section's entry is the section archive as it was packed.
  for (const PackageSection& s : ctx.packageSections)
    EXPECT_EQ(static_cast<long long>(s.archive.fileSize), fsFileSize((work_.path() + "\\" + s.archive.name).c_str()))
        << s.archive.name;

  // Only the setup script and the upgrade library are written out; the
  // package stays where it is.
  EXPECT_EQ(filesBelow(temp_.path()), (std::vector<std::string>{"Main\\orvnserv.ini", "Main\\tssupgr.dll"}));
  EXPECT_FALSE(exists(temp_.path() + "\\Data"));
  EXPECT_FALSE(exists(temp_.path() + "\\Empty"));
  EXPECT_EQ(readAll(temp_.path() + "\\Main\\orvnserv.ini"), kScript);
  EXPECT_EQ(readAll(temp_.path() + "\\Main\\tssupgr.dll"), "lib");
  EXPECT_EQ(fsFileSize(packagePath().c_str()), packageSize);
  EXPECT_EQ(setupSectionPath(ctx.packageSections[1]).view(), temp_.path() + "\\Data");

  EXPECT_EQ(ctx.packageVersion, 0x20001u);
  EXPECT_EQ(ctx.setupScriptPath.view(), temp_.path() + "\\Main\\orvnserv.ini");
  EXPECT_STREQ(ctx.buildTime.c_str(), "2026-12-01");
  EXPECT_STREQ(ctx.productLongName.c_str(), "Tessaly Server");
  EXPECT_STREQ(ctx.productName.c_str(), "TServer");
  EXPECT_STREQ(ctx.supportEmail.c_str(), "support@tessaly.example");  // key case ignored
  char windir[MAX_PATH];
  GetWindowsDirectoryA(windir, MAX_PATH);
  EXPECT_EQ(ctx.defaultInstallDir.view(), std::string(1, windir[0]) + ":\\Tessaly");
  EXPECT_EQ(ctx.upgradeLibPath.view(), temp_.path() + "\\Main\\tssupgr.dll");

  ASSERT_FALSE(bar.positions.empty());
  EXPECT_EQ(bar.positions.front(), 0);
  EXPECT_EQ(bar.positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(bar.positions.begin(), bar.positions.end()));
}

TEST_F(Package, LaterValidScriptWinsAndAVersionWithoutPointIsNotTaken) {
  ctx.english = false;
  ctx.is64BitWindows = true;
  const std::string second = "[Info]\nVersion=3.0\n[Cprt0]\n6=Info\n0DefaultInstDir64r=:\\Russian64\n";
  const std::string broken = "[Info]\nVersion=2\n";
  ASSERT_TRUE(usePackage({{"Main", {{"orvnserv.ini", kScript}}},
                          {"Later", {{"orvnserv.ini", second}}},
                          {"Broken", {{"orvnserv.ini", broken}, {"x.txt", "x"}}}}));
  ASSERT_EQ(setupReadPackage(), 1);
  EXPECT_EQ(ctx.packageVersion, 0x30000u);
  EXPECT_EQ(ctx.setupScriptPath.view(), temp_.path() + "\\Later\\orvnserv.ini");
  EXPECT_EQ(filesBelow(temp_.path()),
            (std::vector<std::string>{"Broken\\orvnserv.ini", "Later\\orvnserv.ini", "Main\\orvnserv.ini"}));
  ASSERT_EQ(ctx.packageSections.size(), 3u);
  EXPECT_EQ(listing()[2], (Listed{"Broken", {{"orvnserv.ini", broken.size()}, {"x.txt", 1}}}));
  EXPECT_EQ(ctx.defaultInstallDir.view().substr(1), ":\\Russian64");
  EXPECT_TRUE(ctx.productName.empty());  // [Info] has no ProductNameR
  EXPECT_TRUE(ctx.upgradeLibPath.empty());
}

TEST_F(Package, RussianNamesAndTheNetworkDriveFallback) {
  ctx.english = false;
  ctx.networkMode = true;
  ctx.targetComputer = "\\\\PC1";
  ScratchRegistryRoot target("unpack-target");  // its Windows directory cannot be read
  ctx.registryRoot = target.get();
  ASSERT_TRUE(usePackage({{"Main", {{"orvnserv.ini", kScript}}}}));
  BoxScript boxes;
  boxes.answer(IDOK);
  ASSERT_EQ(setupReadPackage(), 1);
  EXPECT_STREQ(ctx.productLongName.c_str(), "Сервер Тессали");
  EXPECT_STREQ(ctx.productName.c_str(), "ТСервер");
  EXPECT_STREQ(ctx.defaultInstallDir.c_str(), "\\\\PC1\\c$\\Tessaly");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text.rfind("setupNGetWindowsDirectory(): ", 0), 0u);
}

TEST_F(Package, ADamagedSectionOrALeftoverInTheWayIsRefusedAndNothingIsListed) {
  struct Case {
    const char* name;
    bool damaged;     // a byte of the last section's last block changed
    bool leftover;    // a file where the first section's directory goes
    const char* section;  // the one the message names
    const char* reason;   // in the brackets
  } cases[] = {
      {"damaged block", true, false, "Data", ""},
      {"file in the section directory's place", false, true, "Main", "Cannot create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fsDeleteTree((temp_.path() + "\\Main").c_str());
    const std::string noise = incompressible(200000);
    ASSERT_TRUE(usePackage({{"Main", {{"orvnserv.ini", kScript}, {"a.exe", "A"}}},
                            {"Data", {{"base.db", std::string(100000, 'd')}, {"noise.bin", noise}}}}));
    if (c.damaged) {
      setupUsePackageFile(nullptr);
      std::fstream f(packagePath(), std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(-20, std::ios::end);
      const char byte = static_cast<char>(f.get() ^ 0x5A);
      f.seekp(-20, std::ios::end);
      f.put(byte);
      f.close();
      setupUsePackageFile(packagePath().c_str());
    }
    if (c.leftover) writeFile(temp_.path() + "\\Main", "somebody's");
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(setupReadPackage(), 0);
    EXPECT_TRUE(ctx.packageSections.empty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    const std::string& text = boxes.shown()[0].text;
    EXPECT_EQ(text.rfind("Error extracting files from " + temp_.path() + "\\" + c.section +
                             ",\ncheck space on drive\n[" + c.reason,
                         0),
              0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), "].");
    // The message names the product as the script read before the damage
    // says; once refused, nothing of that script is believed any more.
    EXPECT_EQ(boxes.shown()[0].caption, c.damaged ? "Installation error (Tessaly Server)." : "Installation error ().");
    EXPECT_TRUE(ctx.productLongName.empty());
    EXPECT_EQ(ctx.packageVersion, 0u);
    EXPECT_TRUE(ctx.setupScriptPath.empty());
    // Nothing of the damaged section reaches the temporary directory.
    EXPECT_FALSE(exists(temp_.path() + "\\Data"));
  }
}

TEST_F(Package, WithoutAPackageTheResourceIsMissed) {
  // The unit-test program carries no package resource; a named package file
  // that is not there leaves only the resource.
  for (const char* named : {"", "\\missing.pkf"}) {
    SCOPED_TRACE(named);
    if (*named) setupUsePackageFile((work_.path() + named).c_str());
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(setupReadPackage(), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot find data resource!");
    EXPECT_TRUE(ctx.packageSections.empty());
    EXPECT_TRUE(filesBelow(temp_.path()).empty());
  }
}

TEST_F(Package, DeveloperShortcutReadsTheBuildDirectoryPackageInPlace) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string beside(exe);
  beside = beside.substr(0, beside.rfind('\\') + 1) + "orvnserv.ini";
  const std::string build = work_.path() + "\\devbuild";
  CreateDirectoryA(build.c_str(), nullptr);
  CreateDirectoryA((build + "\\_demo").c_str(), nullptr);
  const std::string package = build + "\\_demo\\server.pkf";
  ASSERT_TRUE(makePackage(work_.path() + "\\stage", package, {{"Dev", {{"orvnserv.ini", kScript}, {"d.exe", "D"}}}}));
  const auto packageSize = fsFileSize(package.c_str());
  writeFile(beside, "[Info]\nNewInstDir=" + build + "\n[Cprt0]\nSetupExePfx=demo\n");
  BoxScript boxes;  // the resource is not needed: no box
  const int read = setupReadPackage();
  DeleteFileA(beside.c_str());
  EXPECT_EQ(read, 1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(listing(), (std::vector<Listed>{{"Dev", {{"orvnserv.ini", kScript.size()}, {"d.exe", 1}}}}));
  EXPECT_EQ(filesBelow(temp_.path()), std::vector<std::string>{"Dev\\orvnserv.ini"});
  EXPECT_EQ(fsFileSize(package.c_str()), packageSize);

  // A package named for the run comes before the developer's.
  writeFile(beside, "[Info]\nNewInstDir=" + build + "\n[Cprt0]\nSetupExePfx=demo\n");
  ASSERT_TRUE(usePackage({{"Named", {{"n.txt", "N"}}}}));
  const int named = setupReadPackage();
  DeleteFileA(beside.c_str());
  EXPECT_EQ(named, 1);
  EXPECT_EQ(listing(), (std::vector<Listed>{{"Named", {{"n.txt", 1}}}}));
}

// A copy of the release program carrying `package` (a file) as the stamp
// tool writes it: the package, then its digest unless `withDigest` is false.
bool stampProgram(const std::string& package, const std::string& out, bool withDigest = true) {
  const std::string bytes = readAll(package);
  const std::string program = readAll(SETUP_TEST_PROGRAM);
  if (bytes.empty() || program.empty()) return false;
  std::vector<PeResource> resources{
      {kPackageResourceType, kPackageResourceName, 0, {bytes.begin(), bytes.end()}}};
  if (withDigest) {
    const PkfSha256Digest digest = pkfSha256(bytes.data(), bytes.size());
    resources.push_back({kPackageResourceType, kPackageHashResourceName, 0, {digest.begin(), digest.end()}});
    resources.back().data.resize(64, 0);
  }
  PeImage image(program.begin(), program.end());
  if (!peUpdateResources(image, resources).empty()) return false;
  if (withDigest && !peSealProgramDigest(image, kPackageResourceType, kPackageResourceName, kPackageHashResourceName))
    return false;
  writeFile(out, std::string(image.begin(), image.end()));
  return fsFileSize(out.c_str()) == static_cast<long long>(image.size());
}

// A stamped program loaded as a running one is, though not run: the run's
// instance is its image until the owner goes.
class LoadedProgram {
 public:
  explicit LoadedProgram(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)), error_(GetLastError()) {
    if (module_) ctx.instance = module_;
  }
  ~LoadedProgram() {
    ctx.instance = saved_;
    if (module_) FreeLibrary(module_);
  }
  LoadedProgram(const LoadedProgram&) = delete;
  LoadedProgram& operator=(const LoadedProgram&) = delete;
  explicit operator bool() const { return module_ != nullptr; }
  DWORD error() const { return error_; }

 private:
  HINSTANCE saved_ = ctx.instance;
  HMODULE module_;
  DWORD error_;
};

// The run's log of what `read` does, as the installer writes it with -log.
template <typename Read>
std::string loggedWhile(const std::string& path, Read read) {
  EXPECT_TRUE(logOpen(path.c_str(), "unit test"));
  read();
  logClose();
  return readAll(path);
}

// The largest package the program reads from its mapped image.
constexpr std::size_t kMappedPackageMax = 16u << 20;

// A package of one section whose setup script says `version`, with `noise`
// bytes drawn from `seed`: two seeds and two versions of one length give
// packages of one size and layout but different bytes.
struct StampedPackage {
  std::string version;
  std::size_t noise;
  std::uint32_t seed;
};

class OwnFile : public Package {
 protected:
  std::string programPath() const { return work_.path() + "\\setup.exe"; }
  // Stamps `p` into a copy of the release program at `program`; its package
  // file's size in `packageSize`.
  void stamp(const StampedPackage& p, const std::string& program, bool withDigest = true,
             long long* packageSize = nullptr) {
    const std::string stage = program + ".stage";
    CreateDirectoryA(stage.c_str(), nullptr);
    const std::string package = stage + "\\server.pkf";
    // One time throughout: the bytes packed, and so the package's size,
    // then depend on the files' contents alone.
    const std::uint64_t time = 0x01DC000000000000;
    PkfCreateOptions options;
    options.headerTime = time;
    options.lastWriteAsCreation = true;
    const auto dated = [&](const std::vector<std::string>& paths) {
      for (const std::string& path : paths) {
        PkfFile file;
        if (!file.openShared(path.c_str()) || !file.setTimes(time, time)) return false;
      }
      return true;
    };
    const std::vector<std::string> files = stageSectionFiles(
        stage, {"Main", {{"orvnserv.ini", "[Info]\nVersion=" + p.version + "\n"},
                         {"noise.bin", incompressible(p.noise, p.seed)}}});
    const std::string section = stage + "\\Main";
    char msg[256] = {};
    ASSERT_TRUE(dated(files));
    ASSERT_EQ(pkfCreate(section.c_str(), doubleNul(files).c_str(), msg, sizeof msg, nullptr, nullptr, options), 1)
        << msg;
    ASSERT_TRUE(dated({section}));
    ASSERT_EQ(pkfCreate(package.c_str(), doubleNul({section}).c_str(), msg, sizeof msg, nullptr, nullptr, options),
              1)
        << msg;
    if (packageSize) *packageSize = fsFileSize(package.c_str());
    ASSERT_TRUE(stampProgram(package, program, withDigest));
    fsDeleteTree(stage.c_str());
  }
  // The program's file renamed away while it is loaded, as a running
  // program's may be, and another program put under its name.
  void replaceProgram(const std::string& other) {
    ASSERT_TRUE(MoveFileA(programPath().c_str(), (programPath() + ".old").c_str())) << GetLastError();
    ASSERT_TRUE(MoveFileA(other.c_str(), programPath().c_str())) << GetLastError();
  }
  std::vector<Listed> expectedListing(const StampedPackage& p) const {
    return {{"Main", {{"orvnserv.ini", ("[Info]\nVersion=" + p.version + "\n").size()}, {"noise.bin", p.noise}}}};
  }
};

const StampedPackage kLarge{"2.5", kMappedPackageMax + (1u << 20), 1};
const StampedPackage kLargeOther{"2.6", kMappedPackageMax + (1u << 20), 2};

TEST_F(OwnFile, ALargeStampedPackageIsReadFromTheProgramsFile) {
  stamp(kLarge, programPath());
  if (HasFatalFailure()) return;
  LoadedProgram program(programPath());
  ASSERT_TRUE(program) << program.error();
  BoxScript boxes;  // none is expected
  int read = 0;
  const std::string log = loggedWhile(work_.path() + "\\run.log", [&] { read = setupReadPackage(); });
  EXPECT_EQ(read, 1);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(listing(), expectedListing(kLarge));
  EXPECT_EQ(ctx.packageVersion, 0x20005u);
  EXPECT_NE(log.find("package: read in place from the file " + programPath() + "\r\n"), std::string::npos) << log;

  // Installing reads the section again where the listing found it.
  ASSERT_EQ(ctx.packageSections.size(), 1u);
  PackageSectionReader section(ctx.packageSections[0]);
  PkfEntry entry;
  ASSERT_EQ(section.next(entry), 1) << section.message();
  EXPECT_STREQ(entry.name, "orvnserv.ini");
}

TEST_F(OwnFile, AnotherProgramPutUnderTheRunningProgramsNameIsRefused) {
  long long size = 0, otherSize = 0;
  stamp(kLarge, programPath(), true, &size);
  if (HasFatalFailure()) return;
  const std::string other = work_.path() + "\\other.exe";
  stamp(kLargeOther, other, true, &otherSize);
  if (HasFatalFailure()) return;
  // The same layout: only the digest tells the two packages apart.
  ASSERT_EQ(size, otherSize);
  ASSERT_EQ(fsFileSize(programPath().c_str()), fsFileSize(other.c_str()));

  LoadedProgram program(programPath());
  ASSERT_TRUE(program) << program.error();
  replaceProgram(other);
  if (HasFatalFailure()) return;
  BoxScript boxes;
  boxes.answer(IDOK);
  int read = 1;
  const std::string log = loggedWhile(work_.path() + "\\run.log", [&] { read = setupReadPackage(); });
  EXPECT_EQ(read, 0);
  EXPECT_TRUE(ctx.packageSections.empty());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "The program file " + programPath() +
                                       " has changed since it was started: its package cannot be trusted.");
  EXPECT_NE(log.find("package: read in place from the file " + programPath() + "\r\n"), std::string::npos) << log;
  // Nothing the other program's script says (its version 2.6) is believed.
  EXPECT_EQ(ctx.packageVersion, 0u);
  EXPECT_TRUE(ctx.setupScriptPath.empty());
}

TEST_F(OwnFile, APackageTheImageHoldsSmallOrWithoutDigestIsReadFromTheMappingWhateverTheFileBecomes) {
  const struct Case {
    const char* name;
    StampedPackage mine, other;
    bool withDigest;
  } cases[] = {
      {"small, with its digest", {"2.5", 300000, 1}, {"2.6", 300000, 2}, true},
      {"large, without a digest", kLarge, kLargeOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // A directory of its own: the profile functions may keep a script read
    // before at the same path, of the same size and time.
    TempDir temp("tmp");
    ctx.tempDir = temp.path();
    stamp(c.mine, programPath(), c.withDigest);
    const std::string other = work_.path() + "\\other.exe";
    stamp(c.other, other, c.withDigest);
    if (HasFatalFailure()) return;
    ASSERT_EQ(fsFileSize(programPath().c_str()), fsFileSize(other.c_str()));
    {
      LoadedProgram program(programPath());
      ASSERT_TRUE(program) << program.error();
      replaceProgram(other);
      if (HasFatalFailure()) return;
      BoxScript boxes;  // none is expected
      int read = 0;
      const std::string log = loggedWhile(work_.path() + "\\run.log", [&] { read = setupReadPackage(); });
      EXPECT_EQ(read, 1);
      EXPECT_TRUE(boxes.shown().empty());
      EXPECT_EQ(listing(), expectedListing(c.mine));
      // The script is the loaded program's, not the other's.
      EXPECT_EQ(ctx.packageVersion, 0x20005u);
      EXPECT_NE(log.find("package: read in place from the resources of " + programPath() + "\r\n"),
                std::string::npos)
          << log;
      setupUsePackageFile(nullptr);
    }
    // The next case makes its programs and its log afresh.
    DeleteFileA(programPath().c_str());
    DeleteFileA((programPath() + ".old").c_str());
    DeleteFileA((work_.path() + "\\run.log").c_str());
  }
}

TEST(FsUtilities, FileSizeMoveAndWaitGone) {
  TempDir dir("fsutil");
  const std::string file = dir.path() + "\\f.bin";
  writeFile(file, std::string(1234, 'x'));
  EXPECT_EQ(fsFileSize(file.c_str()), 1234);
  EXPECT_EQ(fsFileSize(dir.path().c_str()), -1);
  EXPECT_EQ(fsFileSize((dir.path() + "\\missing").c_str()), -1);
  EXPECT_EQ(fsMoveFile(file.c_str(), (dir.path() + "\\g.bin").c_str()), 1);
  EXPECT_EQ(fsWaitGone(file.c_str(), 0), 1);
  EXPECT_EQ(fsWaitGone((dir.path() + "\\g.bin").c_str(), 100), 0);
  CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
  EXPECT_EQ(fsMoveFile((dir.path() + "\\sub").c_str(), (dir.path() + "\\moved").c_str()), 1);
  EXPECT_TRUE(exists(dir.path() + "\\moved"));
}

}  // namespace

TEST_F(OwnFile, TheUninstallerIsMadeOnlyOfTheProgramThatRuns) {
  // The uninstaller is made of the program's file, read by name: another
  // program put under that name (here the same one with a byte of its code
  // changed) would become every later removal's elevated uninstaller.
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "the program's own file");
    const std::string dir = work_.path() + (replaced ? "\\replaced" : "\\own");
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string program = dir + "\\setup.exe";
    stamp({"2.5", 5000, 1}, program);
    std::string other = readAll(program);
    LoadedProgram loaded(program);
    ASSERT_TRUE(loaded);
    if (replaced) {
      // Past the headers, in the first section: the program's code.
      const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
          other.data() + reinterpret_cast<const IMAGE_DOS_HEADER*>(other.data())->e_lfanew);
      other[IMAGE_FIRST_SECTION(nt)->PointerToRawData + 16] ^= 0x01;
      ASSERT_TRUE(MoveFileA(program.c_str(), (program + ".old").c_str())) << GetLastError();
      writeFile(program, other);
    }
    const std::string target = dir + "\\Installed";
    CreateDirectoryA(target.c_str(), nullptr);
    ctx.installDir = target + "\\";
    instNewPlan();
    BoxScript boxes;
    boxes.answer(IDOK);
    int written = 0;
    const std::string log = loggedWhile(dir + "\\run.log", [&] { written = instWriteUninstaller(); });
    if (!replaced) {
      EXPECT_EQ(written, 1) << log;
      EXPECT_TRUE(boxes.shown().empty());
      EXPECT_TRUE(exists(target + "\\tsuninst.exe"));
    } else {
      EXPECT_EQ(written, 0) << log;
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text,
                "Cannot make the uninstaller " + target + "\\tsuninst.exe (error 193)!");
      EXPECT_NE(log.find("it is not the program that runs"), std::string::npos) << log;
      EXPECT_EQ(tree(target), (std::map<std::string, std::string>{}));
    }
    instFinishFiles();
  }
}
