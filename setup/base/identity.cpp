#include <windows.h>

#include <cstring>
#include <string_view>

#include "base/context.h"
#include "base/identity.h"
#include "base/product.h"

namespace {

// The bytes of resource `name` of type "TM", or an empty view when it is missing.
std::string_view tmResource(const char* name) {
  HRSRC res = FindResourceA(ctx.instance, name, "TM");
  if (!res) return {};
  HGLOBAL mem = LoadResource(ctx.instance, res);
  const DWORD size = SizeofResource(ctx.instance, res);
  const void* data = mem ? LockResource(mem) : nullptr;
  if (!data) return {};
  // The view points into the loaded module's resource data, so it stays valid without a copy.
  return {static_cast<const char*>(data), size};
}

// A NUL-terminated text resource; a resource without a terminator ends at its size.
bool tmText(const char* name, std::string_view& text) {
  HRSRC res = FindResourceA(ctx.instance, name, "TM");
  if (!res) return false;
  std::string_view bytes = tmResource(name);
  // Cut at the first NUL; find returns npos when there is none, and min turns that into the full
  // size.
  text = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  return true;
}

template <class Text>
void readName(Text& field, const char* name) {
  std::string_view text;
  if (tmText(name, text))
    field.assign(text);
  else
    field.assign(name);
}

}  // namespace

void setupReadCprtIndex() {
  std::string_view tm = tmResource("TM");
  ctx.cprtIndex = 0;
  if (tm.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(tm.data());
    // Little-endian: bytes 01 02 00 00 give 0x201, that is 513; a resource shorter than four bytes
    // leaves 0.
    ctx.cprtIndex = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
}

void setupReadProgramKind() {
  std::string_view text;
  ctx.uninstaller = tmText(kUninstallerMark, text);
}

void setupReadProductNames() {
  readName(ctx.productName, ctx.english ? "PN00" : "PNR0");
  readName(ctx.productLongName, ctx.english ? "PLN0" : "PLNR");
}

void setupBuildCrcTable() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    ctx.crcTable[n] = c;
  }
}

void setupResolveRegValueName() {
  ctx.regValueName.clear();
  if (!ctx.setupScriptPath.empty()) {
    GetPrivateProfileStringA("Info", "RegBasePath", "", ctx.regValueName.data(),
                             static_cast<DWORD>(ctx.regValueName.capacity), ctx.setupScriptPath.c_str());
    ctx.regValueName.seal();
  } else {
    std::string_view rbp;
    if (tmText("RBP", rbp) && !rbp.empty()) {
      ctx.regValueName.assign(rbp);
      // A resource that holds the text "RegBasePath" counts as unset, so the default below
      // applies.
      if (ctx.regValueName.view() == "RegBasePath") ctx.regValueName.clear();
    }
  }
  if (ctx.regValueName.empty()) ctx.regValueName.assign("ServerPath");
}
