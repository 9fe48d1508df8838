// Built once per resource set; IDENTITY_SET names the set this binary carries.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/context.h"
#include "control/startup.h"

namespace {

struct Expected {
  std::uint32_t cprt;
  const char* name;
  const char* nameRu;
  const char* longName;
  const char* longNameRu;
  const char* regValue;
};

constexpr Expected kExpected[] = {
    // 0: every identity resource present
    {7, "Tessaly Server", "Сервер Тессали", "Tessaly Works Server 2.0", "Сервер Тессали Воркс 2.0", "ProductPath"},
    // 1: none present: the display names are the resources' own names
    {0, "PN00", "PNR0", "PLN0", "PLNR", "ServerPath"},
    // 2: "RBP" holds exactly the placeholder word
    {0, "PN00", "PNR0", "PLN0", "PLNR", "ServerPath"},
    // 3: the same word in other letter case is a name like any other
    {0, "PN00", "PNR0", "PLN0", "PLNR", "regbasepath"},
};
const Expected& expected = kExpected[IDENTITY_SET];

void reset(bool english) {
  ctx = SetupContext{};
  ctx.instance = GetModuleHandleA(nullptr);
  ctx.english = english;
}

TEST(Identity, NamesInTheChosenLanguage) {
  for (bool english : {true, false}) {
    reset(english);
    setupReadCprtIndex();
    setupReadProductNames();
    EXPECT_EQ(ctx.cprtIndex, expected.cprt);
    EXPECT_STREQ(ctx.productName.c_str(), english ? expected.name : expected.nameRu);
    EXPECT_STREQ(ctx.productLongName.c_str(), english ? expected.longName : expected.longNameRu);
  }
}

TEST(Identity, RegistryValueNameFromTheResourceBeforeUnpacking) {
  reset(true);
  setupResolveRegValueName();
  EXPECT_STREQ(ctx.regValueName.c_str(), expected.regValue);
}

TEST(Identity, TheScriptDecidesOnceUnpacked) {
  // An empty key in the script gives the default, whatever the resource says.
  reset(true);
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  const std::string ini = std::string(dir) + "identity-" + std::to_string(GetCurrentProcessId()) + ".ini";
  WritePrivateProfileStringA("Info", "RegBasePath", "", ini.c_str());
  ctx.setupScriptPath = ini;
  setupResolveRegValueName();
  DeleteFileA(ini.c_str());
  EXPECT_STREQ(ctx.regValueName.c_str(), "ServerPath");
}

}  // namespace
