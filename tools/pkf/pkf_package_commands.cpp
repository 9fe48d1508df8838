// The commands that make a whole package and stamp it into the installer.
// They read the setup script with the installer's own rules (through the
// profile functions on Windows, through a reader that reads as they do
// elsewhere) and write the same bytes on every system from the same inputs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/identity.h"
#include "base/product.h"
#include "pe_resources.h"
#include "pkf.h"
#include "pkf_commands.h"
#include "pkf_file.h"
#include "pkf_host.h"
#include "pkf_name.h"
#include "pkf_pending.h"
#include "pkf_sha256.h"
#include "script/rules/cp1251.h"
#include "script/rules/list_rules.h"
#include "script/rules/version.h"

namespace {

// [<entry>] Type and Utm are read into buffers of this many characters.
constexpr std::size_t kEntryValueBuffer = 128;

struct ListLine {
  std::string key;
  std::string value;
};

// The lines of a list section, read and split as the installer reads them.
std::vector<ListLine> listSection(const std::string& script, const char* section, std::size_t size) {
  std::vector<ListLine> lines;
  setupForEachListLine(script.c_str(), section, size, kListLineMax, [&](std::string_view key, std::string_view value) {
    lines.push_back({std::string(key), std::string(value)});
  });
  return lines;
}

std::string doubleNul(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& s : items) list.append(s.c_str(), s.size() + 1);
  list.push_back('\0');
  return list;
}

// The scratch directory of section archives, removed however pack ends.
class ScratchDir {
 public:
  explicit ScratchDir(std::string path) : path_(std::move(path)) { pkfHostMakeDirectory(path_); }
  ~ScratchDir() {
    for (const auto& f : pkfHostPlainFiles(path_)) pkfDeleteFile(f.c_str());
    pkfHostRemoveDirectory(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int failed(const PkfToolIo& io, const std::string& msg) { return pkfToolFailed(io, msg.c_str()); }

// Options after the positional arguments: `--name VALUE`, or a flag alone.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  bool ok = true;
  const std::string* get(const char* name) const {
    for (const auto& [k, v] : values)
      if (k == name) return &v;
    return nullptr;
  }
  bool has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

Options parseOptions(std::span<char*> args, std::initializer_list<const char*> valued,
                     std::initializer_list<const char*> flags = {}) {
  Options o;
  const auto among = [](std::initializer_list<const char*> list, const std::string& name) {
    return std::find_if(list.begin(), list.end(), [&](const char* k) { return name == k; }) != list.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string name = args[i];
    if (among(flags, name)) {
      o.flags.push_back(name);
    } else if (among(valued, name) && i + 1 < args.size()) {
      o.values.emplace_back(name, args[++i]);
    } else {
      o.ok = false;
      return o;
    }
  }
  return o;
}

bool readWhole(const std::string& path, std::vector<unsigned char>& data) {
  PkfFile file;
  PkfFileInfo info;
  if (!file.openRead(path.c_str()) || !file.info(info)) return false;
  data.resize(static_cast<std::size_t>(info.size));
  std::size_t got = 0;
  return file.read(data.data(), data.size(), got) && got == data.size();
}

bool writeWhole(const std::string& path, const std::vector<unsigned char>& data) {
  PkfPendingFile out(path.c_str());
  if (!out.create(pkfAttrArchive) || !out.file.write(data.data(), data.size()) || !out.file.close()) return false;
  out.keep();
  return true;
}

std::uint64_t lastWriteTime(const std::string& path) {
  PkfFile file;
  PkfFileInfo info;
  return file.openShared(path.c_str()) && file.info(info) ? info.lastWriteTime : 0;
}

bool setTimes(const std::string& path, std::uint64_t time) {
  PkfFile file;
  return file.openShared(path.c_str()) && file.setTimes(time, time);
}

// Why the installer would refuse the sections of [ISections]: a name that
// cannot be an archive entry, or that it gives its own files beside the
// sections in the temporary directory; two names that are one directory to
// it (it finds a section's directory ignoring case); a section without its
// directory.
std::string sectionsRefusal(const std::vector<std::string>& sections, const std::string& sectionsDir) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string& name = sections[i];
    if (!pkfIsSafeName(name.c_str()))
      return "pkf pack: section \"" + name + "\" of [ISections] is not a safe archive entry name";
    for (const char* own : {kPackageFileName, kUninstallerName})
      if (cp1251EqualIgnoringCase(name, own))
        return "pkf pack: section " + name + " of [ISections] has a name the installer keeps for its own files";
    for (std::size_t j = 0; j < i; ++j) {
      if (sections[j] == name) return "pkf pack: section " + name + " is listed twice in [ISections]";
      if (cp1251EqualIgnoringCase(sections[j], name))
        return "pkf pack: sections " + sections[j] + " and " + name + " of [ISections] differ only in letter case";
    }
    const std::string dir = pkfHostJoin(sectionsDir, name);
    if (!pkfHostIsDirectory(dir)) return "pkf pack: section " + name + " has no directory " + dir;
  }
  return {};
}

// The installer takes its setup script from the last section that holds one
// with a version, and refuses a package without one or older than 1.3.
std::string versionRefusal(const std::vector<std::string>& sections, const std::string& sectionsDir) {
  const std::string* taken = nullptr;
  std::uint32_t version = 0;
  for (const std::string& section : sections) {
    const std::string script = pkfHostAbsolute(pkfHostJoin(pkfHostJoin(sectionsDir, section), kServerIniName).c_str());
    if (!pkfHostIsPlainFile(script)) continue;
    if (const auto packed = setupReadScriptVersion(script.c_str())) {
      taken = &section;
      version = *packed;
    }
  }
  if (!taken)
    return std::string("pkf pack: no section holds an ") + kServerIniName +
           " with a [Info] Version of the form major.minor";
  const auto text = [](std::uint32_t v) { return std::to_string(v >> 16) + "." + std::to_string(v & 0xFFFF); };
  if (version < kOldestPackageVersion)
    return std::string("pkf pack: the ") + kServerIniName + " of section " + *taken + " has Version " +
           text(version) + "; the installer takes " + text(kOldestPackageVersion) + " or later";
  return {};
}

// Why the installer would not find entry E of file list `list` among the
// unpacked sections, which hold the plain files directly in each section
// directory and nothing else.
std::string listedFileRefusal(const std::string& entry, const char* list, const std::vector<std::string>& sections,
                              const std::string& sectionsDir) {
  const std::string what = "pkf pack: file " + entry + " of [" + list + "]";
  for (std::size_t start = 0; start <= entry.size();) {
    const std::size_t end = std::min(entry.find_first_of("\\/", start), entry.size());
    if (entry.compare(start, end - start, "..") == 0) return what + " names a parent directory";
    start = end + 1;
  }
  if (entry.find_first_of("\\/") != std::string::npos) return what + " is not directly in a section directory";
  const std::string* directoryIn = nullptr;
  for (const std::string& section : sections) {
    const std::string path = pkfHostJoin(pkfHostJoin(sectionsDir, section), entry);
    if (pkfHostIsPlainFile(path)) return {};
    if (!directoryIn && pkfHostIsDirectory(path)) directoryIn = &section;
  }
  if (directoryIn)
    return what + " is a directory in section " + *directoryIn + ", and [" + entry + "] has no Type=dir";
  return what + " is in no section";
}

}  // namespace

int pkfCommandPack(std::span<char*> args, const PkfToolIo& io) {
  const Options options = parseOptions(args.subspan(3), {"--cprt"}, {"--best"});
  if (!options.ok) return pkfExitUsage;
  const unsigned long cprt = options.get("--cprt") ? std::strtoul(options.get("--cprt")->c_str(), nullptr, 10) : 0;
  const std::string script = pkfHostAbsolute(args[0]);
  const std::string sectionsDir = args[1];
  const std::string out = args[2];
  if (!pkfHostExists(script)) return failed(io, "pkf pack: no setup script " + std::string(args[0]));

  std::vector<std::string> sections;
  for (const ListLine& line : listSection(script, "ISections", kSectionListBuffer)) sections.push_back(line.key);
  if (sections.empty()) return failed(io, "pkf pack: ISections not defined in " + std::string(args[0]));
  if (std::string why = sectionsRefusal(sections, sectionsDir); !why.empty()) return failed(io, why);
  if (std::string why = versionRefusal(sections, sectionsDir); !why.empty()) return failed(io, why);

  for (const char* list : {"Files", "VolatileFiles"}) {
    for (const ListLine& line : listSection(script, list, kFileListBuffer - 1)) {
      const std::string& entry = line.value;
      if (entry.empty() ||
          cp1251EqualIgnoringCase(setupReadScriptValue(script.c_str(), entry.c_str(), "Type", kEntryValueBuffer),
                                  "dir") ||
          !setupUtmIncludes(setupReadScriptValue(script.c_str(), entry.c_str(), "Utm", kEntryValueBuffer),
                            static_cast<std::uint32_t>(cprt)))
        continue;
      if (std::string why = listedFileRefusal(entry, list, sections, sectionsDir); !why.empty())
        return failed(io, why);
    }
  }

  // Every time in the package is the newest last-write time of its files, so
  // that the same files give the same package whenever they are packed.
  std::vector<std::vector<std::string>> files;
  std::uint64_t packageTime = 0;
  for (const auto& section : sections) {
    files.push_back(pkfHostPlainFiles(pkfHostJoin(sectionsDir, section)));
    for (const auto& f : files.back()) packageTime = std::max(packageTime, lastWriteTime(f));
  }
  PkfCreateOptions create;
  create.method = options.has("--best") ? PkfMethod::best : PkfMethod::fast;
  create.headerTime = packageTime;
  create.lastWriteAsCreation = true;

  char msg[pkfToolMessageSize] = "";
  ScratchDir scratch(out + ".sections");
  std::vector<std::string> archives;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string archive = pkfHostJoin(scratch.path(), sections[i]);
    if (!pkfCreate(archive.c_str(), doubleNul(files[i]).c_str(), msg, sizeof msg, nullptr, nullptr, create))
      return failed(io, msg);
    if (!setTimes(archive, packageTime)) return failed(io, "pkf pack: cannot set the time of " + archive);
    archives.push_back(archive);
  }
  if (!pkfCreate(out.c_str(), doubleNul(archives).c_str(), msg, sizeof msg, nullptr, nullptr, create))
    return failed(io, msg);
  return pkfExitDone;
}

int pkfCommandStamp(std::span<char*> args, const PkfToolIo& io) {
  const Options options = parseOptions(args.subspan(2),
                                       {"--package", "--cprt", "--name", "--name-ru", "--long-name", "--long-name-ru",
                                        "--reg-value"},
                                       {"--drop-signature"});
  if (!options.ok || !options.get("--package")) return pkfExitUsage;
  const std::string setup = args[0];
  const std::string out = args[1];

  // Every text is checked before anything is written: a refused one leaves
  // no installer behind, and none is cut when the installer reads it.
  const struct {
    const char* option;
    const char* resource;
    bool russian;
    std::size_t field;
  } texts[] = {{"--name", "PN00", false, kProductNameField},
               {"--name-ru", "PNR0", true, kProductNameField},
               {"--long-name", "PLN0", false, kProductNameField},
               {"--long-name-ru", "PLNR", true, kProductNameField},
               {"--reg-value", "RBP", false, kRegValueNameField}};
  std::vector<PeResource> resources;
  for (const auto& t : texts) {
    const std::string* given = options.get(t.option);
    if (!given) continue;
    std::optional<std::string> text = *given;
    if (t.russian) {
      const auto typed = pkfHostUtf8Option(t.option, *given);
      text = typed ? cp1251FromUtf8(*typed) : std::nullopt;
    }
    if (!text) return failed(io, "pkf stamp: " + std::string(t.option) + " has letters that code page 1251 does not hold");
    if (text->size() >= t.field)
      return failed(io, "pkf stamp: " + std::string(t.option) + " has " + std::to_string(text->size()) +
                            " characters; the installer reads at most " + std::to_string(t.field - 1) +
                            " of resource " + t.resource);
    std::vector<unsigned char> data(text->begin(), text->end());
    data.push_back(0);
    resources.push_back({"TM", t.resource, 0, std::move(data)});
  }
  if (const std::string* cprt = options.get("--cprt")) {
    const unsigned long v = std::strtoul(cprt->c_str(), nullptr, 10);
    resources.insert(resources.begin(),
                     {"TM", "TM", 0,
                      {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                       static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}});
  }

  PeResource package{kPackageResourceType, kPackageResourceName, 0, {}};
  if (!readWhole(*options.get("--package"), package.data) || package.data.empty())
    return failed(io, "pkf stamp: cannot read package " + *options.get("--package"));
  // The digest of exactly the bytes stamped, for the installer to know its
  // own package again when it reads its file by name; the second half, the
  // digest of the rest of the program, is filled in once the image is made.
  const PkfSha256Digest digest = pkfSha256(package.data.data(), package.data.size());
  PeResource hash{kPackageResourceType, kPackageHashResourceName, 0, {digest.begin(), digest.end()}};
  hash.data.resize(2 * digest.size(), 0);
  resources.insert(resources.begin(), {std::move(package), std::move(hash)});

  PeImage image;
  if (!readWhole(setup, image)) return failed(io, "pkf stamp: cannot read " + setup);
  const bool signedImage = peIsSigned(image);
  if (signedImage) {
    if (!options.has("--drop-signature"))
      return failed(io, "pkf stamp: " + setup +
                            " is signed; stamping would void its signature. Stamp the unsigned program and sign "
                            "the stamped installer, or give --drop-signature");
    if (std::string why = peDropSignature(image); !why.empty()) return failed(io, "pkf stamp: " + setup + " " + why);
  }
  if (std::string why = peUpdateResources(image, resources); !why.empty())
    return failed(io, "pkf stamp: cannot write the resources of " + out + ": " + setup + " " + why);
  // The program without its package and this digest: what the installer
  // makes its uninstaller of, which it must know for its own.
  if (!peSealProgramDigest(image, kPackageResourceType, kPackageResourceName, kPackageHashResourceName))
    return failed(io, "pkf stamp: cannot find the package in " + out);
  if (!writeWhole(out, image)) return failed(io, "pkf stamp: cannot write " + out);
  if (signedImage) std::fprintf(io.out, "pkf stamp: dropped the signature of %s\n", setup.c_str());
  return pkfExitDone;
}
