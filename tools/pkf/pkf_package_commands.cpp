// The commands that make a whole package and stamp it into the installer.
// They read the setup script through the Windows profile functions, exactly
// as the installer does, so they exist in pkf.exe only.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/identity.h"
#include "base/product.h"
#include "pkf.h"
#include "pkf_commands.h"
#include "pkf_name.h"
#include "script/rules/list_rules.h"
#include "script/rules/version.h"

namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

std::string absolute(const char* path) {
  char full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full) : std::string(path);
}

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

std::string profileString(const std::string& script, const std::string& section, const char* key) {
  char value[128] = {};
  GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, script.c_str());
  return value;
}

std::vector<std::string> plainFiles(const std::string& dir) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(joinPath(dir, "*.*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.emplace_back(fd.cFileName);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  std::sort(files.begin(), files.end());
  return files;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool isDirectory(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isPlainFile(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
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
  explicit ScratchDir(std::string path) : path_(std::move(path)) { CreateDirectoryA(path_.c_str(), nullptr); }
  ~ScratchDir() {
    for (const auto& f : plainFiles(path_)) DeleteFileA(joinPath(path_, f).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int failed(const PkfToolIo& io, const std::string& msg) { return pkfToolFailed(io, msg.c_str()); }

// Options of the form --name VALUE after the positional arguments.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  bool ok = true;
  const std::string* get(const char* name) const {
    for (const auto& [k, v] : values)
      if (k == name) return &v;
    return nullptr;
  }
};

Options parseOptions(std::span<char*> args, std::initializer_list<const char*> known) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string name = args[i];
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return name == k; }) == known.end() ||
        i + 1 >= args.size()) {
      o.ok = false;
      return o;
    }
    o.values.emplace_back(name, args[++i]);
  }
  return o;
}

// `wide` in code page `cp`, however long; nothing when a character has no
// form in that code page.
std::optional<std::string> narrowed(UINT cp, const wchar_t* wide) {
  BOOL lost = FALSE;
  BOOL* lostAt = cp == CP_UTF8 ? nullptr : &lost;  // UTF-8 loses nothing and takes no flag
  const int n = WideCharToMultiByte(cp, 0, wide, -1, nullptr, 0, nullptr, lostAt);
  if (n <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(cp, 0, wide, -1, text.data(), n, nullptr, lostAt) != n || lost) return std::nullopt;
  text.pop_back();
  return text;
}

// The option's text in code page 1251, whatever code page this process has:
// the wide command line keeps Russian letters that the ANSI one may not.
// Nothing when the text has letters that code page 1251 does not hold.
std::optional<std::string> cp1251Option(const char* option, const std::string& given) {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::optional<std::string> result = given;
  for (int i = 0; wide && i + 1 < argc; ++i)
    if (narrowed(CP_UTF8, wide[i]) == option) result = narrowed(1251, wide[i + 1]);
  LocalFree(wide);
  return result;
}

bool readWhole(const std::string& path, std::vector<char>& data) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(f, nullptr);
  data.resize(size);
  DWORD n = 0;
  const bool ok = size == INVALID_FILE_SIZE ? false : ReadFile(f, data.data(), size, &n, nullptr) && n == size;
  CloseHandle(f);
  return ok;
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
    for (const char* own : {kPackageFileName, kUnpackScratchName})
      if (lstrcmpiA(name.c_str(), own) == 0)
        return "pkf pack: section " + name + " of [ISections] has a name the installer keeps for its own files";
    for (std::size_t j = 0; j < i; ++j) {
      if (sections[j] == name) return "pkf pack: section " + name + " is listed twice in [ISections]";
      if (lstrcmpiA(sections[j].c_str(), name.c_str()) == 0)
        return "pkf pack: sections " + sections[j] + " and " + name + " of [ISections] differ only in letter case";
    }
    const std::string dir = joinPath(sectionsDir, name);
    if (!isDirectory(dir)) return "pkf pack: section " + name + " has no directory " + dir;
  }
  return {};
}

// The installer takes its setup script from the last section that holds one
// with a version, and refuses a package without one or older than 1.3.
std::string versionRefusal(const std::vector<std::string>& sections, const std::string& sectionsDir) {
  const std::string* taken = nullptr;
  std::uint32_t version = 0;
  for (const std::string& section : sections) {
    const std::string script = joinPath(joinPath(sectionsDir, section), kServerIniName);
    if (!isPlainFile(script)) continue;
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
    const std::string path = joinPath(joinPath(sectionsDir, section), entry);
    if (isPlainFile(path)) return {};
    if (!directoryIn && isDirectory(path)) directoryIn = &section;
  }
  if (directoryIn)
    return what + " is a directory in section " + *directoryIn + ", and [" + entry + "] has no Type=dir";
  return what + " is in no section";
}

}  // namespace

int pkfCommandPack(std::span<char*> args, const PkfToolIo& io) {
  const Options options = parseOptions(args.subspan(3), {"--cprt"});
  if (!options.ok) return pkfExitUsage;
  const unsigned long cprt = options.get("--cprt") ? std::strtoul(options.get("--cprt")->c_str(), nullptr, 10) : 0;
  const std::string script = absolute(args[0]);
  const std::string sectionsDir = args[1];
  const std::string out = args[2];
  if (GetFileAttributesA(script.c_str()) == INVALID_FILE_ATTRIBUTES)
    return failed(io, "pkf pack: no setup script " + std::string(args[0]));

  std::vector<std::string> sections;
  for (const ListLine& line : listSection(script, "ISections", kSectionListBuffer)) sections.push_back(line.key);
  if (sections.empty()) return failed(io, "pkf pack: ISections not defined in " + std::string(args[0]));
  if (std::string why = sectionsRefusal(sections, sectionsDir); !why.empty()) return failed(io, why);
  if (std::string why = versionRefusal(sections, sectionsDir); !why.empty()) return failed(io, why);

  for (const char* list : {"Files", "VolatileFiles"}) {
    for (const ListLine& line : listSection(script, list, kFileListBuffer - 1)) {
      const std::string& entry = line.value;
      if (entry.empty() || lstrcmpiA(profileString(script, entry, "Type").c_str(), "dir") == 0 ||
          !setupUtmIncludes(profileString(script, entry, "Utm"), static_cast<std::uint32_t>(cprt)))
        continue;
      if (std::string why = listedFileRefusal(entry, list, sections, sectionsDir); !why.empty())
        return failed(io, why);
    }
  }

  char msg[pkfToolMessageSize] = "";
  ScratchDir scratch(out + ".sections");
  std::vector<std::string> archives;
  for (const auto& section : sections) {
    std::vector<std::string> files;
    for (const auto& f : plainFiles(joinPath(sectionsDir, section))) files.push_back(joinPath(joinPath(sectionsDir, section), f));
    const std::string archive = joinPath(scratch.path(), section);
    if (!pkfCreate(archive.c_str(), doubleNul(files).c_str(), msg, sizeof msg)) return failed(io, msg);
    archives.push_back(archive);
  }
  if (!pkfCreate(out.c_str(), doubleNul(archives).c_str(), msg, sizeof msg)) return failed(io, msg);
  return pkfExitDone;
}

int pkfCommandStamp(std::span<char*> args, const PkfToolIo& io) {
  const Options options = parseOptions(args.subspan(2), {"--package", "--cprt", "--name", "--name-ru", "--long-name",
                                                         "--long-name-ru", "--reg-value"});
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
  std::vector<std::pair<const char*, std::string>> identity;
  for (const auto& t : texts) {
    const std::string* given = options.get(t.option);
    if (!given) continue;
    std::optional<std::string> text = t.russian ? cp1251Option(t.option, *given) : *given;
    if (!text) return failed(io, "pkf stamp: " + std::string(t.option) + " has letters that code page 1251 does not hold");
    if (text->size() >= t.field)
      return failed(io, "pkf stamp: " + std::string(t.option) + " has " + std::to_string(text->size()) +
                            " characters; the installer reads at most " + std::to_string(t.field - 1) +
                            " of resource " + t.resource);
    identity.emplace_back(t.resource, std::move(*text));
  }

  std::vector<char> package;
  if (!readWhole(*options.get("--package"), package) || package.empty())
    return failed(io, "pkf stamp: cannot read package " + *options.get("--package"));
  if (!CopyFileA(setup.c_str(), out.c_str(), FALSE))
    return failed(io, "pkf stamp: cannot copy " + setup + " to " + out + " (" + std::to_string(GetLastError()) + ")");

  HANDLE update = BeginUpdateResourceA(out.c_str(), FALSE);
  if (!update) {
    DeleteFileA(out.c_str());
    return failed(io, "pkf stamp: cannot update the resources of " + out);
  }
  const WORD lang = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  bool ok = UpdateResourceA(update, "PKF", "DATA", lang, package.data(), static_cast<DWORD>(package.size()));
  if (const std::string* cprt = options.get("--cprt")) {
    const unsigned long v = std::strtoul(cprt->c_str(), nullptr, 10);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    ok = ok && UpdateResourceA(update, "TM", "TM", lang, const_cast<unsigned char*>(bytes), 4);
  }
  for (auto& [resource, text] : identity)
    ok = ok && UpdateResourceA(update, "TM", resource, lang, text.data(), static_cast<DWORD>(text.size() + 1));
  if (!EndUpdateResourceA(update, !ok) || !ok) {
    DeleteFileA(out.c_str());
    return failed(io, "pkf stamp: cannot write the resources of " + out);
  }
  return pkfExitDone;
}
