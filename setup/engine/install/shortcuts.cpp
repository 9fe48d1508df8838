/*
 * Creates the package's start-menu shortcuts from the "Start Menu" section of the setup script,
 * and deletes single entries below a shell special folder. instCreateStartMenu walks the section's
 * lines. instCreateStartMenuItem reads one entry's keys and checks that its link stays below the
 * folder, then hands it to shcCreateShortCut. That function resolves the folder through
 * GetSpecialFolder, makes the folder levels, and saves the link through the shell's link object.
 * Each failure is shown in an error box where it happens, and a shortcut already at the path is
 * set aside before the new one is saved.
 */
#include "engine/install/shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string_view>

#include "base/com_ptr.h"
#include "base/context.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/box.h"
#include "base/progress.h"
#include "base/fs.h"
#include "base/pathrules.h"
#include "base/security.h"
#include "engine/install/file_plan.h"
#include "script/script.h"
#include "archive/pkf_names.h"

namespace {

// Every shortcut error uses an ownerless box with the error icon.
void shortcutBox(const char* caption, const char* text) { guiShowBox(nullptr, text, caption, MB_ICONERROR); }

template <class... Args>
void shortcutError(const char* caption, const char* fmt, Args... args) {
  FixedText<700> msg;
  msg.format(fmt, args...);
  shortcutBox(caption, msg.c_str());
}

}  // namespace

// Only spaces and tabs are trimmed, so "  Tools\\App\t" gives "Tools\\App"; an all-blank string
// gives an empty view.
std::string_view shcTrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int GetSpecialFolder(int folder, char* out) {
  LPITEMIDLIST items = nullptr;
  const HRESULT hr = SHGetSpecialFolderLocation(nullptr, folder, &items);
  if (FAILED(hr) || !items) {
    shortcutError("GetSpecialFolder", "SHGetSpecialFolderLocation() failed (%u,%u)\n",
                  static_cast<unsigned>(folder), static_cast<unsigned>(hr));
    return 0;
  }
  char path[MAX_PATH] = {};
  const BOOL got = SHGetPathFromIDListA(items, path);
  // The error is read right after the conversion, before the allocator calls below can overwrite
  // it.
  const DWORD error = GetLastError();
  ComPtr<IMalloc> malloc;
  // The ID list is freed through the shell allocator whether or not the path was read.
  if (SUCCEEDED(SHGetMalloc(malloc.put())) && malloc) malloc->Free(items);
  if (!got || path[0] == '\0') {
    shortcutError("GetSpecialFolder", "SHGetPathFromIDList() failed (%u,%u)\n", static_cast<unsigned>(folder),
                  static_cast<unsigned>(error));
    return 0;
  }
  FixedText<520> result(path);
  fsAddBackslash(result);
  // The caller's buffer must hold 520 bytes; the path is copied with its backslash and terminating
  // NUL.
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 1;
}

int shcCreateShortCut(const char* target, const char* linkPath, int folder, const char* description,
                      const char* arguments, PSECURITY_DESCRIPTOR sd) {
  char base[520];
  if (!GetSpecialFolder(folder, base)) return 0;
  FixedText<520> path(base);
  const FixedText<520> trimmed(shcTrimBlanks(linkPath));

  // Folder levels below the special folder; empty components are skipped.
  std::string_view rest = trimmed.view();
  for (std::size_t slash; (slash = rest.find('\\')) != std::string_view::npos;) {
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (part.empty()) continue;
    path.append(part);
    path.append("\\");
    // A folder that already exists is accepted.
    if (!instCreateDirs(path.c_str(), secShortcutAttributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
      shortcutError("shcCreateShortCut", "CreateDirectory(%s) failed (%u)\n", path.c_str(),
                    static_cast<unsigned>(GetLastError()));
      return 0;
    }
  }
  path.append(rest);
  path.append(".lnk");

  ComPtr<IShellLinkA> link;
  // The ANSI link interface matches the char paths passed to it.
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid());
  if (FAILED(hr) || !link) {
    shortcutError("shcCreateShortCut", "CoCreateInstance() failed (%u)\n", static_cast<unsigned>(hr));
    return 0;
  }
  link->SetPath(target);
  link->SetDescription(description ? description : "");
  link->SetArguments(arguments ? arguments : "");
  ComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.putVoid());
  if (FAILED(hr) || !file) {
    shortcutError("shcCreateShortCut", "QueryInterface() failed (%u)\n", static_cast<unsigned>(hr));
    return 0;
  }
  wchar_t wide[261] = {};
  // IPersistFile::Save takes a UTF-16 name, so the path is converted from the ANSI code page.
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, wide, 260);
  // A shortcut that was there steps aside until the installation has
  // succeeded; a failed one puts it back.
  instSetAside(path.c_str());
  hr = file->Save(wide, TRUE);
  if (FAILED(hr)) {
    shortcutError("shcCreateShortCut", "Save() failed (%u)\n", static_cast<unsigned>(hr));
    return 0;
  }
  // Access rights are applied only after the file exists.
  secSetFileDacl(path.c_str(), sd);
  return 1;
}

int shcDeleteStartMenuEntry(const char* rel, int folder, DWORD* error, bool directory) {
  *error = 0;
  char base[520];
  if (!GetSpecialFolder(folder, base)) return 0;
  // The path comes from the installed script, which any local user may edit.
  if (!pathIsPlainBelow(base, rel)) {
    *error = ERROR_ACCESS_DENIED;
    return 0;
  }
  FixedText<1044> path(base);
  path.append(rel);
  // A directory is named as given, while a shortcut gets its ".lnk" suffix.
  if (!directory) path.append(".lnk");
  fsMakeNormal(path.c_str());
  if (directory ? fsRemoveDir(path.c_str()) : DeleteFileA(path.c_str())) return 1;
  *error = GetLastError();
  return 0;
}

int instCreateStartMenuItem(const char* script, const char* line) {
  const char* eq = std::strchr(line, '=');
  // A section line without '=' is skipped and counts as success.
  if (!eq) return 1;
  const char* entry = eq + 1;

  char target[260] = {}, link[260] = {}, description[260] = {}, arguments[260] = {};
  GetPrivateProfileStringA(entry, "trg", "", target, sizeof target, script);
  FixedText<32> linkKey;
  // The link key depends on language and index: English with index 2 reads "elnk2".
  linkKey.format(ctx.english ? "elnk%u" : "lnk%u", ctx.cprtIndex);
  GetPrivateProfileStringA(entry, linkKey.c_str(), "", link, sizeof link, script);
  const int folder = static_cast<int>(GetPrivateProfileIntA(entry, ctx.isNT ? "spf" : "spf95", -1, script));
  GetPrivateProfileStringA(entry, ctx.english ? "edsc" : "dsc", "", description, sizeof description, script);
  GetPrivateProfileStringA(entry, "arg", "", arguments, sizeof arguments, script);
  // Without "trg", the entry's own name is the target below the install directory.
  if (target[0] == '\0') lstrcpynA(target, entry, sizeof target);
  // Entries with no folder or no link for this language are skipped as success.
  if (folder == -1 || link[0] == '\0') return 1;

  FixedText<520> targetPath(ctx.installDir);
  fsAddBackslash(targetPath);
  targetPath.append(target);
  // A shortcut from the package must stay below its special folder.
  // Leading and doubled backslashes are empty folder levels, skipped when the
  // folders are made; only what is left must stay below the folder.
  std::string_view below = shcTrimBlanks(link);
  while (!below.empty() && below.front() == '\\') below.remove_prefix(1);
  const FixedText<260> trimmedLink(below);
  if (!pathIsContained(trimmedLink.c_str()) ||
      !shcCreateShortCut(targetPath.c_str(), link, folder, description, arguments,
                         secDescriptorOf(secShortcutAttributes()))) {
    // This box follows any box shcCreateShortCut has already shown.
    guiErrorBoxF(tr("Error creating Start Menu item : %s! ", "Невозможно создать пункт StartMenu : %s! "),
                 link);
    return 0;
  }
  return 1;
}

int instCreateStartMenu() {
  guiSetStatus(tr("Creating Start Menu items ...", "Создание элементов 'старт-меню' ..."));
  setupPace(300);
  char buffer[1026] = {};
  // The buffer holds two characters beyond the 1024 requested, so the list stays double-NUL
  // terminated.
  GetPrivateProfileSectionA("Start Menu", buffer, 1024, ctx.setupScriptPath.c_str());
  // The first item that fails stops the walk, and later items are not created.
  for (const char* line : PkfNames(buffer))
    if (!instCreateStartMenuItem(ctx.setupScriptPath.c_str(), line)) return 0;
  return 1;
}
