/*
 * Checks the steps the installer takes before and around its pages: reading options and the code
 * page, resolving the registry value name and checking a previous installation, parsing version
 * and master stop texts, and turning exceptions and faults into setup errors. Most tests reset the
 * shared context and then check the fields that the function under test writes into it. The
 * previous-installation tests write a registry value under HKEY_LOCAL_MACHINE with a name unique
 * to the process, and TearDown deletes it. Message boxes are answered in advance through
 * BoxScript, and the tests read back its record of the boxes shown.
 */
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/guard.h"
#include "base/sysdll.h"
#include "control/startup.h"
#include "gui/msgbox.h"
#include "gui/pages.h"
#include "win_test_util.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { resetContext(); }
};

// --- command line -----------------------------------------------------------

struct ArgCase {
  // One case: the arguments, parsed in order, and the context fields expected afterwards.
  std::vector<const char*> args;
  bool instprep, testCopy, network, english, removeEnabled;
  const char* computer;
};

TEST_F(Startup, OptionsFollowTheirMatchingRules) {
  const std::string longName(300, 'n');
  const std::string longArg = "-ni" + longName;
  // Matching ignores case for -ip, -nc, -en and -nr but needs the dash and the whole word, so
  // "-ipx", "-en2", "ip" and "/nc" change nothing, and "-NI" is not taken as the network option.
  // "-ni" sets network mode and takes the text after it as the computer; a later name replaces an
  // earlier one, and an empty one keeps it. Each argument is parsed on its own, so the first one
  // need not be the program path.
  const ArgCase cases[] = {
      {{"P:\\setup.exe"}, false, false, false, false, true, ""},
      {{"setup.exe", "-IP", "-Nc", "-EN", "-NR"}, true, true, false, true, false, ""},
      {{"setup.exe", "-NI"}, false, false, false, false, true, ""},
      {{"setup.exe", "-ni"}, false, false, true, false, true, ""},
      {{"setup.exe", "-niSERVER1"}, false, false, true, false, true, "SERVER1"},
      {{"setup.exe", "-niA", "-niB"}, false, false, true, false, true, "B"},
      {{"setup.exe", "-niA", "-ni"}, false, false, true, false, true, "A"},
      {{"setup.exe", "-ipx", "-en2", "ip", "/nc"}, false, false, false, false, true, ""},
      {{"-ip", "-ip"}, true, false, false, false, true, ""},
  };
  for (const ArgCase& c : cases) {
    // Each case starts from a fresh context, since setupParseArg only sets fields.
    resetContext();
    for (const char* a : c.args) setupParseArg(a);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(ctx.runInstprep, c.instprep);
    EXPECT_EQ(ctx.testCopy, c.testCopy);
    EXPECT_EQ(ctx.networkMode, c.network);
    EXPECT_EQ(ctx.forceEnglish, c.english);
    EXPECT_EQ(ctx.removeEnabled, c.removeEnabled);
    EXPECT_STREQ(ctx.targetComputer.c_str(), c.computer);
  }
  resetContext();
  setupParseArg(longArg.c_str());
  // A 300-character name is cut to its first 259 characters.
  EXPECT_EQ(ctx.targetComputer.view(), longName.substr(0, 259));
}

// The language follows the code page this process runs with; the test run
// says which one it gave the process.
TEST_F(Startup, LanguageFollowsTheCodePageUnlessForced) {
  // The test run sets this variable to the code page it started the process with; the test fails
  // rather than guess.
  const char* expected = std::getenv("SETUP_TEST_EXPECT_ACP");
  ASSERT_NE(expected, nullptr) << "the test run must name the code page it set";
  ASSERT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
  setupChooseLanguage();
  // English is chosen for every code page except 1251, the Windows Cyrillic page.
  EXPECT_EQ(ctx.english, GetACP() != 1251);
  resetContext();
  // -en forces English whatever the code page is.
  setupParseArg("-en");
  setupChooseLanguage();
  EXPECT_TRUE(ctx.english);
}

// --- registry value name ------------------------------------------------------

TEST_F(Startup, RegistryValueNameComesFromTheScriptOnceUnpacked) {
  TempDir dir("regname");
  const std::string ini = dir.path() + "\\orvnserv.ini";
  // RegBasePath in [Info] supplies the value name; a missing key or an empty value falls back to
  // "ServerPath".
  struct Case {
    const char* content;
    const char* expected;
  } cases[] = {
      {"[Info]\nRegBasePath=ProductPath\n", "ProductPath"},
      {"[Info]\nRegBasePath=\n", "ServerPath"},
      {"[Info]\nVersion=2.0\n", "ServerPath"},
  };
  for (const Case& c : cases) {
    writeFile(ini, c.content);
    ctx.setupScriptPath = ini;
    setupResolveRegValueName();
    EXPECT_STREQ(ctx.regValueName.c_str(), c.expected) << c.content;
  }
}

// --- previous installation ----------------------------------------------------

class PrevInstall : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    // A value name of its own keeps this test apart from any other run.
    valueName_ = "UnitTestPath" + std::to_string(GetCurrentProcessId());
    ctx.regValueName = valueName_;
  }
  void TearDown() override {
    HKEY key;
    // Only this process's value is deleted; the key itself stays.
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\TessalyWorks", &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, valueName_.c_str());
      RegCloseKey(key);
    }
  }
  void setValue(DWORD type, const std::string& data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\TessalyWorks", &key), ERROR_SUCCESS);
    // The size counts the terminating NUL, so even an empty string is stored as one byte.
    RegSetValueExA(key, valueName_.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
  }
  std::string valueName_;
};

TEST_F(PrevInstall, NothingFoundLeavesTheFieldsAlone) {
  EXPECT_FALSE(setupDetectPrevInstall());  // no value of this name
  // Neither an empty path nor a REG_EXPAND_SZ path to a directory without installation files
  // counts, and the fields keep their reset values.
  setValue(REG_SZ, "");
  EXPECT_FALSE(setupDetectPrevInstall());
  setValue(REG_EXPAND_SZ, "C:\\Server\\");
  EXPECT_FALSE(setupDetectPrevInstall());
  EXPECT_FALSE(ctx.prevInstallFound);
  EXPECT_TRUE(ctx.prevInstallDir.empty());
  EXPECT_EQ(ctx.prevVersion, 0u);
}

TEST_F(PrevInstall, ReadsVersionAndMasterStopOfTheInstalledServer) {
  TempDir dir("prev");
  CreateDirectoryA((dir.path() + "\\Data").c_str(), nullptr);
  CreateDirectoryA((dir.path() + "\\Data\\Main").c_str(), nullptr);
  // A version is stored with the major number in the upper 16 bits and the minor in the lower:
  // "2.5" gives 0x20005 and "1.30" gives 0x1001E, while a lone "3" or empty text gives 0x10000.
  // The master stop value comes from zazizad.ini: "00000004:0x10" reads as 16, and non-numeric
  // text or a missing file leaves 0.
  struct Case {
    const char* version;
    const char* master;  // nullptr: no zazizad.ini
    std::uint32_t expectedVersion;
    std::int32_t expectedMaster;
  } cases[] = {
      {"2.5", "00000004:0x10", 0x20005, 16},
      {"3", "00000004:12", 0x10000, 12},
      {"", "stop", 0x10000, 0},
      {"1.30", nullptr, 0x1001E, 0},
  };
  setValue(REG_SZ, dir.path());  // no trailing backslash: one is added
  for (const Case& c : cases) {
    resetContext();
    // The value name is set again after each reset, so detection reads this test's value.
    ctx.regValueName = valueName_;
    writeInstallRecord(dir.path(), std::string("Version=") + c.version + "\n",
                       c.master ? std::string("[Common]\nMasterStopZazizad=") + c.master + "\n" : "");
    ASSERT_TRUE(setupDetectPrevInstall()) << c.version;
    EXPECT_TRUE(ctx.prevInstallFound);
    EXPECT_EQ(ctx.prevInstallDir.view(), dir.path() + "\\");
    EXPECT_EQ(ctx.prevServerIni.view(), dir.path() + "\\orvnserv.ini");
    EXPECT_EQ(ctx.prevVersion, c.expectedVersion) << c.version;
    EXPECT_EQ(ctx.masterStopZazizad, c.expectedMaster) << (c.master ? c.master : "none");
  }
}

TEST_F(PrevInstall, OnlyADirectoryAnInstallationMadeCounts) {
  // The value and the installed files may have been edited by any user: a
  // removal must never start from a directory that holds no installation.
  TempDir dir("prevrecord");
  const std::string inst = dir.path() + "\\Server";
  CreateDirectoryA(inst.c_str(), nullptr);
  struct Case {
    std::string value;
    std::string serverIni, dataIni;  // what the directory holds; "-" for nothing
    bool found;
  };
  // A valid installation record needs InstTime and Cprt in [Info] of orvnserv.ini, and a [Main]
  // Version in Data\\Main\\zazizad.ini; several cases below drop one of these parts.
  const std::string record = "[Info]\nInstTime=01.12.2026 10:00:00\nCprt=0\nVersion=2.0\n";
  const std::string data = "[Main]\nVersion=00020000\n";
  // Paths with "..", a trailing dot, a drive root, a system directory or no drive are rejected
  // even when the files are valid, so only a canonical absolute directory counts.
  const Case cases[] = {
      {inst, record, data, true},
      {inst + "\\", record, data, true},
      {inst, "[Info]\nVersion=2.0\nCprt=0\n", data, false},          // no InstTime
      {inst, "[Info]\nVersion=2.0\nInstTime=1\n", data, false},      // no Cprt
      {inst, record, "[Common]\nMasterStopZazizad=1\n", false},      // no data version
      {inst, record, "-", false},
      {dir.path() + "\\Server\\..\\Server", record, data, false},  // not canonical
      {dir.path() + "\\Server.", record, data, false},
      {"C:\\", record, data, false},
      {"C:\\windows", "-", "-", false},
      {"Server", record, data, false},
  };
  for (const Case& c : cases) {
    resetContext();
    ctx.regValueName = valueName_;
    // The previous case's files are deleted first, so a "-" case really has no file.
    DeleteFileA((inst + "\\orvnserv.ini").c_str());
    DeleteFileA((inst + "\\Data\\Main\\zazizad.ini").c_str());
    CreateDirectoryA((inst + "\\Data").c_str(), nullptr);
    CreateDirectoryA((inst + "\\Data\\Main").c_str(), nullptr);
    if (c.serverIni != "-") writeFile(inst + "\\orvnserv.ini", c.serverIni);
    if (c.dataIni != "-") writeFile(inst + "\\Data\\Main\\zazizad.ini", c.dataIni);
    setValue(REG_SZ, c.value);
    EXPECT_EQ(setupDetectPrevInstall(), c.found) << c.value << " | " << c.serverIni << " | " << c.dataIni;
    EXPECT_EQ(ctx.prevInstallFound, c.found) << c.value;
  }
}

TEST_F(PrevInstall, NetworkModeTakesOnlyADrivePathOfTheTarget) {
  // A drive path of the target is read through its administrative share
  // (end to end in the network tests); any other form names no installation.
  ctx.networkMode = true;
  ctx.targetComputer = "\\\\NOSUCHPC7";
  for (const char* value : {"D:\\Prog\\Server", "\\\\NOSUCHPC7\\D$\\Prog\\Server"}) {
    setValue(REG_SZ, value);
    EXPECT_FALSE(setupDetectPrevInstall()) << value;
  }
}

TEST(Parsers, MasterStopAndVersionTexts) {
  // For master stop texts, exactly eight digits and a colon at the start are dropped, and the rest
  // is read as decimal or, after 0x or 0X, as hexadecimal. Text that cannot be read gives 0, and
  // "0000004:7", with only seven digits, reads as 4.
  const std::pair<const char*, std::int32_t> master[] = {
      {"", 0},           {"0x10", 16},      {"0X1f", 31},    {"00000004:0x10", 16},
      {"00000004:12", 12}, {"-5", -5},      {"abc", 0},      {"00000004:", 0},
      {"0000004:7", 4},  {"0xZZ", 0},
  };
  for (auto [text, value] : master) EXPECT_EQ(setupParseMasterStop(text), value) << text;
  // For versions, major and minor become the two 16-bit halves, so "2.10" is 0x2000A and
  // "65535.65535" is 0xFFFFFFFF. Text after the minor number, as in "3.0 beta", is ignored, and
  // anything unreadable gives 1.0, which is 0x10000.
  const std::pair<const char*, std::uint32_t> versions[] = {
      {"2.5", 0x20005}, {"1.3", 0x10003}, {"7", 0x10000}, {"", 0x10000}, {"x.y", 0x10000},
      {"2.10", 0x2000A}, {"65535.65535", 0xFFFFFFFF}, {"3.0 beta", 0x30000},
      // A sign or a part above 65535 is no version (it would look newest or
      // carry into the major part): the installed INI then reads as 1.0.
      {"-1.0", 0x10000}, {"2.-1", 0x10000}, {"+2.3", 0x10000}, {"1.65539", 0x10000},
      {"65536.0", 0x10000}, {"4294967297.1", 0x10000},
  };
  for (auto [text, value] : versions) EXPECT_EQ(setupParseVersion(text), value) << text;
}

// --- start-up steps, guards and exit -----------------------------------------

TEST(Guard, CatchesExceptionsAndFaultsAndNests) {
  // setupGuarded returns true when the callable ends normally and false on a C++ exception, a
  // write through null or an integer division by zero.
  EXPECT_TRUE(setupGuarded([] {}));
  EXPECT_FALSE(setupGuarded([] { throw std::runtime_error("step"); }));
  EXPECT_FALSE(setupGuarded([] { *static_cast<volatile int*>(nullptr) = 1; }));
  // The divisor is volatile, so its value is read at run time and the division really executes.
  volatile int zero = 0;
  EXPECT_FALSE(setupGuarded([&] { volatile int x = 10 / zero; (void)x; }));
  // An inner fault returns to the inner guard; the outer one goes on.
  bool innerCaught = false;
  EXPECT_TRUE(setupGuarded([&] { innerCaught = !setupGuarded([] { *static_cast<volatile int*>(nullptr) = 2; }); }));
  EXPECT_TRUE(innerCaught);
}

// Whether a boundary stopped something since the last look: the program's
// guard sees it as an exception.
bool escapedSinceLastLook() { return !setupGuarded([] { setupRaiseEscaped(); }); }

// A window procedure wrapped in setupBoundary. WM_APP throws and WM_APP + 1 writes through null;
// in both cases the boundary hands the default 0 back to the system instead of letting the trouble
// unwind past it. Other messages go to DefWindowProcA.
LRESULT CALLBACK troubledWindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  return setupBoundary<LRESULT>(0, [&]() -> LRESULT {
    if (msg == WM_APP) throw std::runtime_error("from a window procedure");
    if (msg == WM_APP + 1) *static_cast<volatile int*>(nullptr) = 1;
    return DefWindowProcA(window, msg, wp, lp);
  });
}

TEST(Guard, TroubleInAProcedureEndsTheModalLoopsAndReachesTheGuard) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = troubledWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "BoundaryTest";
  RegisterClassA(&wc);
  // A message-only window, with HWND_MESSAGE as its parent, is enough to receive the posted
  // messages without ever being shown.
  HWND window = CreateWindowA("BoundaryTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  for (UINT trouble : {UINT{WM_APP}, UINT{WM_APP + 1}}) {
    // The dialog's own loop dispatches the trouble; nobody answers the dialog,
    // so only the boundary's quit message can end it.
    PostMessageA(window, trouble, 0, 0);
    guiYesNoAllDialog("Boundary", "Ended by the trouble of another window.");
    EXPECT_TRUE(escapedSinceLastLook()) << trouble;
    // The second look must find nothing, so reading an escape also clears it.
    EXPECT_FALSE(escapedSinceLastLook()) << trouble;  // reported once
    MSG quit;
    // The dialog's own loop took the quit message the boundary posted, so none is left in the
    // queue.
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << trouble;
  }
  DestroyWindow(window);
}

TEST(Guard, TheInnermostGuardAroundABoundaryReportsIt) {
  // A start-up step's dialog, say: the step's own guard fails, not a later one.
  EXPECT_FALSE(setupGuarded([] { setupBoundary<int>(1, []() -> int { throw std::runtime_error("dialog"); }); }));
  EXPECT_FALSE(escapedSinceLastLook());
  MSG quit;
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Guard, EveryPageProcedureStopsAFaultAtItsBoundary) {
  HWND window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  for (DLGPROC page : {guiWelcomePageProc, guiPrevInstallPageProc, guiPathPageProc, guiComponentsPageProc,
                       guiReadyPageProc, guiFinishPageProc}) {
    // A notification without its header: the page reads through a null pointer.
    EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(page), window, WM_NOTIFY, 0, 0), FALSE);
    EXPECT_TRUE(escapedSinceLastLook());
  }
  DestroyWindow(window);
}

TEST_F(Startup, EachStepHasItsOwnExceptionNumber) {
  // Setup error numbers of an exception or fault in each step, in order.
  const int expected[] = {48, 49, 50, 52, 123, 121, 53, 54, 57, 59, 111, 115, 113, 58, 60, 61, 62, 63, 64, 65, 651, 66, 138};
  const auto steps = setupStartupSteps();
  ASSERT_EQ(steps.size(), std::size(expected));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    std::vector<StartupStep> table;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Every step other than k returns 0 and so succeeds, while each table entry keeps the real
      // step's exception number.
      StartupStep s{[]() -> int { return 0; }, steps[i].exceptionNumber};
      // Step k fails with a null read when k is even and with a throw when k is odd, so both kinds
      // occur across the runs. The unary plus turns each captureless lambda into a plain function
      // pointer, which gives both branches the same type.
      if (i == k) s.run = (k % 2) ? +[]() -> int { throw std::runtime_error("x"); }
                                  : +[]() -> int { return *static_cast<volatile int*>(nullptr); };
      table.push_back(s);
    }
    // setupRunSteps returns the failing step's exception number, not that step's own result.
    EXPECT_EQ(setupRunSteps(table), expected[k]) << "step " << k + 1;
  }
}

// The counter is global because the step functions are captureless lambdas and cannot capture a
// local.
int stepsRun = 0;

TEST_F(Startup, FirstFailingStepEndsTheSequence) {
  stepsRun = 0;
  const StartupStep table[] = {
      {[] { return ++stepsRun, 0; }, 1},
      {[] { return ++stepsRun, 106; }, 2},
      {[] { return ++stepsRun, 0; }, 3},
  };
  // A step that returns nonzero ends the run, and its value becomes the result; the third step
  // never runs.
  EXPECT_EQ(setupRunSteps(table), 106);
  EXPECT_EQ(stepsRun, 2);
}

TEST_F(Startup, ExitDeletesTheTemporaryDirectoryAndReportsTheError) {
  TempDir parent("exit");
  const std::string temp = parent.path() + "\\$TSSRVS$.TMP";
  CreateDirectoryA(temp.c_str(), nullptr);
  CreateDirectoryA((temp + "\\sec").c_str(), nullptr);
  writeFile(temp + "\\sec\\ro.txt", "x");
  // The read-only file must not stop the directory from being removed.
  SetFileAttributesA((temp + "\\sec\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ctx.tempDir = temp;
  ctx.english = true;
  BoxScript boxes;
  boxes.answer(IDOK);
  // setupExit deletes the temporary directory, empties ctx.tempDir and shows the error in English,
  // with caption SETUP and no owner window.
  setupExit(101);
  EXPECT_EQ(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ctx.tempDir.empty());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Setup error 101\n");
  EXPECT_EQ(boxes.shown()[0].caption, "SETUP");
  EXPECT_EQ(boxes.shown()[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes.shown()[0].owner, nullptr);

  ctx.english = false;
  boxes.answer(IDOK);
  setupExit(104);
  // The Russian message has no trailing newline, unlike the English one.
  EXPECT_EQ(boxes.shown()[1].text, "Ошибка программы установки 104");
  // Status 0 shows nothing, so the box count stays at two.
  setupExit(0);
  EXPECT_EQ(boxes.shown().size(), 2u);
}

// The libraries the program does not import come from the system directory
// by their full path, and their functions are found there.
TEST(SystemLibraries, ComeFromTheSystemDirectory) {
  char dir[MAX_PATH] = {};
  ASSERT_NE(GetSystemDirectoryA(dir, MAX_PATH), 0u);
  const struct {
    SysLibrary library;
    const char* file;
    const char* function;
  } cases[] = {{SysLibrary::commonControls, "comctl32.dll", "PropertySheetA"},
               {SysLibrary::network, "mpr.dll", "WNetConnectionDialog"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HMODULE module = sysLibrary(c.library);
    ASSERT_NE(module, nullptr);
    char file[MAX_PATH] = {};
    GetModuleFileNameA(module, file, MAX_PATH);
    // The loaded module's path must equal the system directory plus the file name, compared
    // without regard to case.
    EXPECT_EQ(lstrcmpiA(file, (std::string(dir) + "\\" + c.file).c_str()), 0) << file;
    EXPECT_NE(sysFunction<FARPROC>(c.library, c.function), nullptr);
    // A name the library does not export yields null.
    EXPECT_EQ(sysFunction<FARPROC>(c.library, "NoSuchFunction"), nullptr);
  }
}

TEST(Crc, TableIsTheStandardReflectedOne) {
  setupBuildCrcTable();
  // These are entries of the reflected CRC-32 table for polynomial 0xEDB88320. The loop below runs
  // the usual update from an all-ones start with a final inversion, and "123456789" must give the
  // standard check value 0xCBF43926.
  EXPECT_EQ(ctx.crcTable[0], 0u);
  EXPECT_EQ(ctx.crcTable[1], 0x77073096u);
  EXPECT_EQ(ctx.crcTable[255], 0x2D02EF8Du);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) crc = ctx.crcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  EXPECT_EQ(~crc, 0xCBF43926u);
}

}  // namespace

TEST(Exit, AnUnattendedSuccessWithSomethingLeftForTheRestartIs3010) {
  struct Case {
    int status;
    bool silent, restart;
    int expected;
  } cases[] = {{0, true, true, 3010}, {0, true, false, 0},   {0, false, true, 0},
               {135, true, true, 135}, {1618, true, true, 1618}};
  // 3010, the Windows code for success that needs a restart, is returned only for status 0 with
  // both silent and restart set; every other combination returns the status unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(setupExitStatus(c.status, c.silent, c.restart), c.expected) << c.status << c.silent << c.restart;
}
