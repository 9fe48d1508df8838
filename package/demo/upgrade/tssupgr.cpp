// tssupgr.dll: the server package's upgrade library. The setup program loads
// it from the unpacked package and calls, after every load, setup_SetLangId
// and then one of setup_UpdateData (after copying the files) or
// setup_SetFileSecurities (after creating the services).
//
// Every call is recorded in <installation>\Data\tssupgr.log, one line per
// call: the export's name and its arguments as key=value fields separated by
// tabs (README.md lists them). setup_SetLangId gets no directory, so its line
// is kept until the next call of the same load names one.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/win.h"

namespace {

// State of one load of the library: the setup program frees it after each use.
bool english = true;
std::vector<std::string> pendingLines;

std::string hex8(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(v));
  return buf;
}

std::string versionText(DWORD packed) {
  return std::to_string(packed >> 16) + "." + std::to_string(packed & 0xFFFF);
}

std::string ownerField(HWND owner) {
  return "owner=0x" + hex8(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(owner)));
}

void record(const std::string& dir, const std::string& line) {
  const std::string data = orvn::withBackslash(dir) + "Data";
  CreateDirectoryA(data.c_str(), nullptr);
  const std::string log = data + "\\tssupgr.log";
  for (const auto& pending : pendingLines) orvn::appendLine(log, pending);
  pendingLines.clear();
  orvn::appendLine(log, line);
}

void explain(HWND owner, const std::string& why) {
  // Without an owner window the caller runs unattended: the record says why.
  if (!owner) return;
  const std::string text =
      english ? "The data of the previous installation cannot be converted:\n" + why +
                    "\n\nThe installation cannot go on."
              : "Данные предыдущей установки не удаётся преобразовать:\n" + why +
                    "\n\nУстановка не может быть продолжена.";
  MessageBoxA(owner, text.c_str(), english ? "Data conversion" : "Преобразование данных",
              MB_OK | MB_ICONHAND);
}

std::string_view firstLine(std::string_view text, std::string_view& rest) {
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The data-format marker: versions before 2.0 leave Data\Main\marker.v1,
// whose first line is "format=1"; this version uses marker.v2. Returns the
// outcome written to the record: converted, created, kept or failed.
std::string convertMarker(const std::string& dir, DWORD prevVersion, DWORD newVersion,
                          std::string& why) {
  const std::string main = orvn::withBackslash(dir) + "Data\\Main\\";
  const std::string v1 = main + "marker.v1", v2 = main + "marker.v2";
  std::string old;
  if (!orvn::readFile(v1, old)) {
    if (GetFileAttributesA(v2.c_str()) != INVALID_FILE_ATTRIBUTES) return "kept";
    CreateDirectoryA((orvn::withBackslash(dir) + "Data").c_str(), nullptr);
    CreateDirectoryA(main.c_str(), nullptr);
    if (!orvn::writeFile(v2, "format=2\r\ncreated-by=" + versionText(newVersion) + "\r\n")) {
      why = "cannot write " + v2;
      return "failed";
    }
    return "created";
  }
  std::string_view rest;
  if (firstLine(old, rest) != "format=1") {
    why = v1 + " is not a format 1 marker";
    return "failed";
  }
  const std::string converted = "format=2\r\nconverted-from=" + versionText(prevVersion) +
                                "\r\nconverted-to=" + versionText(newVersion) + "\r\n" +
                                std::string(rest);
  if (!orvn::writeFile(v2, converted)) {
    why = "cannot write " + v2;
    return "failed";
  }
  DeleteFileA(v1.c_str());
  return "converted";
}

// Data\Protected holds what only the server and administrators may read: its
// DACL gives Administrators and LocalSystem full access, inherited below, and
// nothing to anybody else. Returns the Windows error code, 0 on success.
DWORD protectDirectory(const std::string& path) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr, system = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                0, 0, 0, 0, 0, &admins))
    return GetLastError();
  if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
    const DWORD e = GetLastError();
    FreeSid(admins);
    return e;
  }
  const DWORD size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(admins) +
                     GetLengthSid(system);
  std::vector<unsigned char> aclBytes(size);
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  SECURITY_DESCRIPTOR sd;
  const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  DWORD error = NO_ERROR;
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, admins) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, system) ||
      !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
    error = GetLastError();
  else if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    error = GetLastError();
  else if (!SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &sd))
    error = GetLastError();
  FreeSid(admins);
  FreeSid(system);
  return error;
}

}  // namespace

extern "C" {

// english: non-zero for English texts, 0 for Russian. The result is not used
// by the setup program.
int WINAPI setup_SetLangId(int englishRun) {
  english = englishRun != 0;
  pendingLines.push_back("setup_SetLangId\tenglish=" + std::to_string(englishRun));
  return 1;
}

// installDir ends with a backslash. The result is not used.
int WINAPI setup_SetFileSecurities(HWND owner, const char* installDir) {
  const std::string dir = installDir ? installDir : "";
  const DWORD error = protectDirectory(orvn::withBackslash(dir) + "Data\\Protected");
  record(dir, "setup_SetFileSecurities\t" + ownerField(owner) + "\tdir=" + dir +
                  "\tprotected=" + std::to_string(error));
  return 1;
}

// installDir has no trailing backslash; the versions are packed as
// major << 16 | minor, prevVersion 0 when there was no previous installation.
// Non-zero lets the installation go on.
int WINAPI setup_UpdateData(HWND owner, const char* installDir,
                              DWORD prevVersion, DWORD newVersion) {
  const std::string dir = installDir ? installDir : "";
  std::string why;
  const std::string marker = convertMarker(dir, prevVersion, newVersion, why);
  const int result = marker == "failed" ? 0 : 1;
  record(dir, "setup_UpdateData\t" + ownerField(owner) + "\tdir=" + dir + "\tprev=" +
                  hex8(prevVersion) + "\tnew=" + hex8(newVersion) + "\tmarker=" + marker +
                  "\tresult=" + std::to_string(result));
  if (!result) explain(owner, why);
  return result;
}

}  // extern "C"
