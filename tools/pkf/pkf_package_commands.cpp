// The commands that make a whole package and stamp it into the installer.
// They read the setup script through the Windows profile functions, exactly
// as the installer does, so they exist in pkf.exe only.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pkf.h"
#include "pkf_commands.h"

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

// Lines of a list section that have an "=", cut to 127 characters first.
std::vector<std::pair<std::string, std::string>> listSection(const std::string& script, const char* section,
                                                             std::size_t size) {
  std::vector<char> buffer(size + 2, '\0');
  GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(size), script.c_str());
  std::vector<std::pair<std::string, std::string>> lines;
  for (const char* line = buffer.data(); *line; line += std::strlen(line) + 1) {
    const std::string cut(line, std::min<std::size_t>(std::strlen(line), 127));
    const std::size_t eq = cut.find('=');
    if (eq != std::string::npos) lines.emplace_back(cut.substr(0, eq), cut.substr(eq + 1));
  }
  return lines;
}

std::string profileString(const std::string& script, const std::string& section, const char* key) {
  char value[128] = {};
  GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, script.c_str());
  return value;
}

// Whether entry E of a file list belongs to variant `cprt` (the Utm rule).
bool forVariant(const std::string& script, const std::string& entry, unsigned long cprt) {
  const std::string utm = profileString(script, entry, "Utm");
  if (utm.empty()) return true;
  std::size_t start = 0;
  while (start <= utm.size()) {
    const std::size_t comma = std::min(utm.find(',', start), utm.size());
    const std::string token = utm.substr(start, comma - start);
    if (!token.empty() && token[0] >= '0' && token[0] <= '9' && std::strtoul(token.c_str(), nullptr, 10) == cprt)
      return true;
    start = comma + 1;
  }
  return false;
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

bool isDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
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

// The option's text in code page 1251, whatever code page this process has:
// the wide command line keeps Russian letters that the ANSI one may not.
std::string cp1251Option(const char* option) {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string result;
  for (int i = 0; wide && i + 1 < argc; ++i) {
    char name[64] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, name, sizeof name, nullptr, nullptr);
    if (std::strcmp(name, option) != 0) continue;
    char text[512] = {};
    WideCharToMultiByte(1251, 0, wide[i + 1], -1, text, sizeof text, nullptr, nullptr);
    result = text;
  }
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
  for (const auto& [key, value] : listSection(script, "ISections", 4096)) {
    const std::string dir = joinPath(sectionsDir, key);
    if (!isDirectory(dir))
      return failed(io, "pkf pack: section " + key + " has no directory " + dir);
    sections.push_back(key);
  }
  if (sections.empty()) return failed(io, "pkf pack: ISections not defined in " + std::string(args[0]));

  for (const char* list : {"Files", "VolatileFiles"}) {
    for (const auto& [name, entry] : listSection(script, list, 131072)) {
      if (entry.empty() || lstrcmpiA(profileString(script, entry, "Type").c_str(), "dir") == 0 ||
          !forVariant(script, entry, cprt))
        continue;
      const bool found = std::any_of(sections.begin(), sections.end(), [&](const std::string& s) {
        return GetFileAttributesA(joinPath(joinPath(sectionsDir, s), entry).c_str()) != INVALID_FILE_ATTRIBUTES;
      });
      if (!found)
        return failed(io, "pkf pack: file " + entry + " of [" + list + "] is in no section");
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
  const struct {
    const char* option;
    const char* resource;
    bool russian;
  } texts[] = {{"--name", "PN00", false},      {"--name-ru", "PNR0", true}, {"--long-name", "PLN0", false},
               {"--long-name-ru", "PLNR", true}, {"--reg-value", "RBP", false}};
  for (const auto& t : texts) {
    if (!options.get(t.option)) continue;
    std::string text = t.russian ? cp1251Option(t.option) : *options.get(t.option);
    ok = ok && UpdateResourceA(update, "TM", t.resource, lang, text.data(), static_cast<DWORD>(text.size() + 1));
  }
  if (!EndUpdateResourceA(update, !ok) || !ok) {
    DeleteFileA(out.c_str());
    return failed(io, "pkf stamp: cannot write the resources of " + out);
  }
  return pkfExitDone;
}
