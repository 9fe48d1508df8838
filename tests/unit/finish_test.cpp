/*
 * Tests for the list of actions offered when setup finishes: which script lines become entries,
 * how "*" codes in a command expand, and which entries run. The fixture points the context at a
 * script file in its own temporary directory and at an install directory that ends in a backslash.
 * setupReadFinishActions fills ctx.finishActions from the language's section, and
 * setupRunFinishActions runs only the ticked entries, showing failures in message boxes.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "control/finish.h"
#include "win_test_util.h"

namespace {

// The install directory ends in a backslash, so "*1name" expands to the directory and the name
// with no separator added.
class Finish : public ::testing::Test {
 protected:
  void SetUp() override {
    resetContext();
    ctx.english = true;
    ctx.installServices = true;
    ctx.installDir = "C:\\Srv\\";
    ctx.setupScriptPath = dir_.path() + "\\orvnserv.ini";
  }
  // Entries with an empty caption are left out so that the comparisons see only the offered lines.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const FinishAction& a : ctx.finishActions)
      if (!a.caption.empty()) out.emplace_back(a.caption.c_str());
    return out;
  }
  TempDir dir_{"finish"};
};

// Lines lacking "=" or "|" are dropped, and at most eight entries are kept; the ninth, "Nine",
// appears only when another line is filtered out. In network mode the tsadmin.EXE entry goes,
// without services the "S" entry goes, and Russian reads the other section.
TEST_F(Finish, WhichLinesAreOffered) {
  writeFile(ctx.setupScriptPath.c_str(),
            "[InstdRunsE]\n1=Read me|R*1readme.txt\n2=Start server|SOrvnServer\nnobar=just text\nnoequals\n"
            "3=Admin|R*1tsadmin.EXE\n4=Log|r*1log.txt\n5=Five|R5\n6=Six|R6\n7=Seven|R7\n8=Eight|R8\n9=Nine|R9\n"
            "[InstdRuns]\n1=Прочти|R*1readme.txt\n");
  struct Case {
    bool english, network, services;
    std::vector<std::string> expected;
  } cases[] = {
      {true, false, true, {"Read me", "Start server", "Admin", "Log", "Five", "Six", "Seven", "Eight"}},
      {true, true, true, {"Read me", "Start server", "Log", "Five", "Six", "Seven", "Eight", "Nine"}},
      {true, false, false, {"Read me", "Admin", "Log", "Five", "Six", "Seven", "Eight", "Nine"}},
      {false, false, true, {"Прочти"}},
  };
  for (const Case& c : cases) {
    // Starting each case from a fresh context keeps the entries of the previous case out of the
    // list.
    resetContext();
    SetUp();
    ctx.english = c.english;
    ctx.networkMode = c.network;
    ctx.installServices = c.services;
    setupReadFinishActions();
    EXPECT_EQ(captions(), c.expected) << c.english << c.network << c.services;
  }
  // The stored command is the text after the bar, not yet expanded.
  EXPECT_STREQ(ctx.finishActions[0].command.c_str(), "R*1readme.txt");
}

// "*1" becomes the install directory; any other character after "*" is dropped with the star, and
// so is a trailing "*", so "R**1" keeps only "R1".
TEST_F(Finish, CommandExpansion) {
  const std::pair<const char*, std::string> cases[] = {
      {"R*1readme.txt", "RC:\\Srv\\readme.txt"},
      {"R*", "R"},
      {"R*x*1a", "RC:\\Srv\\a"},
      {"S*2Name", "SName"},
      {"R**1", "R1"},
  };
  for (const auto& [command, expected] : cases) {
    char out[1024];
    setupExpandText(command, out, sizeof out);
    EXPECT_EQ(std::string(out), expected) << command;
  }
  // 600 characters twice plus "R" overflow the 1024-byte buffer: the output stops at 1023
  // characters plus the terminator.
  ctx.installDir = std::string(600, 'd').c_str();
  char out[1024];
  setupExpandText("R*1*1", out, sizeof out);
  EXPECT_EQ(std::strlen(out), 1023u);  // cut at the buffer's end
}

// Entry 1 is not ticked and so does not run, and the unknown "X" command shows nothing; only the
// missing file yields a box, whose text starts with the expanded path.
TEST_F(Finish, OnlyTickedEntriesRunAndFailuresAreShown) {
  setupAddFinishAction("Missing|R*1no-such-file.txt");
  setupAddFinishAction("Untouched|R*1other.txt");
  setupAddFinishAction("Nothing|Xwhatever");
  ctx.finishActions[0].ticked = 1;
  ctx.finishActions[2].ticked = 1;
  BoxScript boxes;
  boxes.answer(IDOK);
  setupRunFinishActions();
  ASSERT_EQ(boxes.shown().size(), 1u);
  // rfind at position 0 checks that the text starts with the prefix; whatever follows it is not
  // compared.
  EXPECT_EQ(boxes.shown()[0].text.rfind("ShellExecute(): Cannot open file (C:\\Srv\\no-such-file.txt) ", 0), 0u)
      << boxes.shown()[0].text;
}

}  // namespace
