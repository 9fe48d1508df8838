#include "control/env_checks.h"

#include <lzo/lzo1x.h>

#include <vector>

#include "base/product.h"
#include "base/context.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/box.h"
#include "base/log.h"
#include "engine/network/remote.h"
#include "base/fs.h"
#include "base/security.h"
#include "archive/pkf_names.h"

bool setupScreenIsEnough(int width, int height) { return width > 799 && height > 599; }

bool setupCheckScreen() {
  if (setupScreenIsEnough(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)))
    return true;
  guiMessageBox(tr("No enough screen resolution!\nYou should have at least 800x600 to run setup.",
                   "Недостаточное разрешение экрана!\nДля установки нужно не менее 800x600."),
                guiAttentionCaption(), MB_ICONERROR);
  return false;
}

bool setupIsWow64() {
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto fn = kernel ? reinterpret_cast<IsWow64Fn>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  BOOL wow = FALSE;
  if (!fn || !fn(GetCurrentProcess(), &wow)) return false;
  return wow != FALSE;
}

bool setupCheckWindows() {
  if (ctx.networkMode) {
    if (!setupNGetWindowsVersion()) return false;
  } else {
    ctx.osVersionWord = GetVersion();
    ctx.osMajor = LOBYTE(LOWORD(ctx.osVersionWord));
    ctx.osMinor = HIBYTE(LOWORD(ctx.osVersionWord));
    ctx.osBuild = HIWORD(ctx.osVersionWord);
    ctx.is64BitWindows = setupIsWow64();
  }
  const DWORD version = ctx.osVersionWord;
  if (!(version & 0x80000000u)) {
    ctx.isNT = true;
    if (ctx.osMajor >= 4) return true;
    guiErrorBox(tr("Windows NT 4.0 or newer required for installation!",
                   "Для установки требуется Windows NT 4.0 или новее!"));
    return false;
  }
  ctx.isNT = false;
  if (ctx.osMajor >= 4) {
    ctx.osBuild = 0;
    return true;
  }
  guiErrorBox(tr("Program can not be run under WIN32S!", "Исполнение под WIN32S не поддерживается!"));
  return false;
}

bool setupLzInit() {
  if (lzo_init() == LZO_E_OK) return true;
  guiErrorBox("lzInit() failed!");
  return false;
}

namespace {

bool tokenHasSid(std::span<const SID_AND_ATTRIBUTES> groups, PSID sid) {
  for (const SID_AND_ATTRIBUTES& g : groups)
    if (EqualSid(g.Sid, sid)) return true;
  return false;
}

// The RID of a mandatory integrity label S-1-16-x, 0 for any other SID.
DWORD mandatoryLevelRid(PSID sid) {
  static const SID_IDENTIFIER_AUTHORITY kLabelAuthority = {{0, 0, 0, 0, 0, 16}};
  if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != 1) return 0;
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  for (int i = 0; i < 6; ++i)
    if (authority->Value[i] != kLabelAuthority.Value[i]) return 0;
  return *GetSidSubAuthority(sid, 0);
}

// Token information classes of Windows 6 and later, which the headers show
// only to programs built for it.
constexpr auto kTokenElevationTypeClass = static_cast<TOKEN_INFORMATION_CLASS>(18);
constexpr auto kTokenIntegrityLevelClass = static_cast<TOKEN_INFORMATION_CLASS>(25);
constexpr DWORD kElevationTypeLimited = 3;
constexpr DWORD kHighMandatoryRid = 0x3000;

// The integrity level's RID as TokenIntegrityLevel tells it, 0 when it cannot.
DWORD tokenIntegrityRid(HANDLE token) {
  alignas(SID_AND_ATTRIBUTES) std::uint8_t buffer[64 + sizeof(SID_AND_ATTRIBUTES)] = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, kTokenIntegrityLevelClass, buffer, sizeof buffer, &size)) return 0;
  return mandatoryLevelRid(reinterpret_cast<const SID_AND_ATTRIBUTES*>(buffer)->Sid);
}

DWORD tokenElevationType(HANDLE token) {
  DWORD type = 0;
  DWORD size = 0;
  if (!GetTokenInformation(token, kTokenElevationTypeClass, &type, sizeof type, &size)) return 0;
  return type;
}

}  // namespace

bool setupAdminTokenDecides(std::span<const SID_AND_ATTRIBUTES> groups, const AdminTokenLevel& level) {
  SecSid admins;
  if (!secBuildSid(admins, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}) ||
      !tokenHasSid(groups, admins.get()))
    return false;
  if (!level.checked) return true;

  // From Windows 6 on an administrator runs unelevated unless asked otherwise:
  // only the high (or a higher) mandatory level shows the rights are really
  // there. Windows lists the level among the token's groups and tells it
  // through TokenIntegrityLevel; Wine does only the latter, so either counts.
  // A token that calls itself the limited half of an administrator's pair has
  // no such rights whatever level it claims (on Windows it is always medium;
  // Wine gives every token the high level).
  if (level.elevationType == kElevationTypeLimited) return false;
  if (level.integrityRid >= kHighMandatoryRid) return true;
  for (const SID_AND_ATTRIBUTES& g : groups)
    if (mandatoryLevelRid(g.Sid) >= kHighMandatoryRid) return true;
  return false;
}

bool IsAdminsToken(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  if (size == 0) {
    guiShowBox(ctx.ownerWindow, "IsAdminsToken(): GetTokenInformation() failed!", "ATTENTION",
               MB_ICONERROR | MB_SYSTEMMODAL);
    return false;
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    guiShowBox(ctx.ownerWindow, "IsAdminsToken(): no memory!", "ATTENTION",
               MB_ICONERROR | MB_SYSTEMMODAL);
    return false;
  }
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
  const auto& groups = *reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());

  // Below Windows 6, and for a remote target (whose token is not this one),
  // the Administrators group alone decides.
  AdminTokenLevel level;
  if (!ctx.networkMode && ctx.osMajor >= 6) {
    level.checked = true;
    level.integrityRid = tokenIntegrityRid(token);
    level.elevationType = tokenElevationType(token);
  }
  return setupAdminTokenDecides({groups.Groups, groups.GroupCount}, level);
}

bool setupCheckAdmin() {
  if (!ctx.isNT) return true;
  bool admin = false;
  UniqueKernelHandle token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_READ, token.put())) admin = IsAdminsToken(token.get());
  token.reset();
  if (admin) return true;
  if (ctx.osMajor > 5)
    guiErrorBox(tr("You don't have administrative rights on this system, or did not \n"
                   "execute setup program at admin's level (Windows Vista or newer).\n"
                   "Setup will be  aborted!",
                   "Вы не обладаете правами администратора системы! \n"
                   "В этой версии Windows программу установки необходимо \n"
                   "запускать 'от имени администратора' (прав. клавиша мыши). \n"
                   "Инсталляция будет прервана!"));
  else
    guiErrorBox(tr("You don't have administrative rights on this system!\nSetup will be  aborted!",
                   "Вы не обладаете правами Администратора системы!\nУстановка будет прервана!"));
  return false;
}

int setupPickTempDrive(std::span<const DriveCandidate> drives) {
  int choice = -1;
  std::uint32_t best = 0;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].type != DRIVE_FIXED) continue;
    if (drives[i].freeKb > best) {
      best = drives[i].freeKb;
      choice = static_cast<int>(i);
    }
  }
  return choice;
}

int setupPickTempDrive(std::span<const DriveCandidate> drives, char preferred) {
  for (std::size_t i = 0; i < drives.size(); ++i)
    if (preferred && drives[i].type == DRIVE_FIXED && (drives[i].root[0] | 0x20) == (preferred | 0x20))
      return static_cast<int>(i);
  return setupPickTempDrive(drives);
}

bool setupPrepareTempDir() {
  char roots[520] = {};
  const DWORD n = GetLogicalDriveStringsA(sizeof roots - 1, roots);
  if (n == 0 || n >= sizeof roots) {
    guiErrorBox("GetLogicalDriveStrings() failed!\n");
    return false;
  }
  std::vector<DriveCandidate> drives;
  for (const char* r : PkfNames(roots)) {
    DriveCandidate d{};
    d.root[0] = r[0];
    d.root[1] = ':';
    d.root[2] = '\\';
    d.type = GetDriveTypeA(r);
    d.freeKb = d.type == DRIVE_FIXED ? setupGetFreeKb(r) : 0;
    drives.push_back(d);
  }
  char own[MAX_PATH] = {};
  if (ctx.uninstaller) GetModuleFileNameA(nullptr, own, sizeof own);
  const int pick = setupPickTempDrive(drives, own[1] == ':' ? own[0] : 0);
  if (pick < 0) {
    guiErrorBox(tr("No fixed disks present on this computer!",
                   "На машине отсутсвуют несъемные накопители - установка невозможна!"));
    return false;
  }
  FixedText<520> dir;
  dir.format("%c:\\%s", drives[static_cast<std::size_t>(pick)].root[0], kTempDirName);
  if (!setupMakeOwnDirectory(dir.c_str())) {
    guiErrorBox(tr("Cannot create temporary directories!", "Невозможно создать временные каталоги!"));
    return false;
  }
  ctx.tempDir = dir;
  logEventF("startup", "temporary directory %s", dir.c_str());
  return true;
}

bool setupMakeOwnDirectory(const char* dir) {
  // The elevated installer later loads a library from here and copies what
  // it unpacked here into the installation: nobody else may have a hand in
  // it. What another left under this name is emptied, without following a
  // link, and the directory made anew; a file, junction or link of this name
  // refuses.
  const DWORD attributes = GetFileAttributesA(dir);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    fsDeleteTree(dir);
  }
  // Whatever could not be deleted keeps the old directory, and the creation
  // fails.
  return secBuildAdminsOnlySD() && CreateDirectoryA(dir, saAdminsOnly);
}
