#include "control/env_checks.h"

#include <lzo/lzo1x.h>

#include <vector>

#include "control/context.h"
#include "control/handles.h"
#include "control/lang.h"
#include "gui/msgbox.h"
#include "install/fs.h"
#include "install/security.h"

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
  const DWORD version = GetVersion();
  ctx.osMajor = LOBYTE(LOWORD(version));
  ctx.osMinor = HIBYTE(LOWORD(version));
  ctx.osBuild = HIWORD(version);
  ctx.is64BitWindows = setupIsWow64();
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

bool tokenHasSid(const TOKEN_GROUPS& groups, PSID sid) {
  for (DWORD i = 0; i < groups.GroupCount; ++i)
    if (EqualSid(groups.Groups[i].Sid, sid)) return true;
  return false;
}

}  // namespace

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

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  alignas(4) std::uint8_t admins[SECURITY_MAX_SID_SIZE] = {};
  InitializeSid(admins, &nt, 2);
  *GetSidSubAuthority(admins, 0) = SECURITY_BUILTIN_DOMAIN_RID;
  *GetSidSubAuthority(admins, 1) = DOMAIN_ALIAS_RID_ADMINS;
  if (!tokenHasSid(groups, admins)) return false;
  if (ctx.networkMode || ctx.osMajor < 6) return true;

  // From Windows 6 on an administrator runs unelevated unless asked otherwise:
  // only the high mandatory level shows the rights are really there.
  SID_IDENTIFIER_AUTHORITY label = {{0, 0, 0, 0, 0, 16}};
  alignas(4) std::uint8_t high[SECURITY_MAX_SID_SIZE] = {};
  InitializeSid(high, &label, 1);
  *GetSidSubAuthority(high, 0) = 0x3000;  // SECURITY_MANDATORY_HIGH_RID
  return tokenHasSid(groups, high);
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

std::uint32_t setupBytesToKb(std::uint64_t bytes) {
  const std::uint64_t kb = bytes / 1024;
  return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::uint32_t setupGetFreeKb(const char* root) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return 0;
  return setupBytesToKb(available.QuadPart);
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

bool setupPrepareTempDir() {
  char roots[520] = {};
  const DWORD n = GetLogicalDriveStringsA(sizeof roots - 1, roots);
  if (n == 0 || n >= sizeof roots) {
    guiErrorBox("GetLogicalDriveStrings() failed!\n");
    return false;
  }
  std::vector<DriveCandidate> drives;
  for (const char* r = roots; *r; r += std::strlen(r) + 1) {
    DriveCandidate d{};
    d.root[0] = r[0];
    d.root[1] = ':';
    d.root[2] = '\\';
    d.type = GetDriveTypeA(r);
    d.freeKb = d.type == DRIVE_FIXED ? setupGetFreeKb(r) : 0;
    drives.push_back(d);
  }
  const int pick = setupPickTempDrive(drives);
  if (pick < 0) {
    guiErrorBox(tr("No fixed disks present on this computer!",
                   "На машине отсутсвуют несъемные накопители - установка невозможна!"));
    return false;
  }
  ctx.tempDir.format("%c:\\$TSSRVS$.TMP", drives[static_cast<std::size_t>(pick)].root[0]);
  if (!fsCreatePath(ctx.tempDir.c_str())) {
    guiErrorBox(tr("Cannot create temporary directories!", "Невозможно создать временные каталоги!"));
    return false;
  }
  return true;
}

bool setupIsPackageIdle() {
  SetLastError(0);
  UniqueKernelHandle mutex(CreateMutexA(saEveryones, FALSE, "TslyFtMtx$"));
  if (!mutex) return true;
  return GetLastError() != ERROR_ALREADY_EXISTS;
}
