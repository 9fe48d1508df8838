#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/pause.h"
#include "script/check.h"
#include "script/script.h"
#include "win_test_util.h"

namespace {

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    resetContext();
    setupSetPauseFunction([](DWORD) {});
    ctx.english = true;
    ctx.tempDir = temp_.path();
    // Two unpacked sections, the second not chosen.
    std::vector<std::string> dirs;
    for (const char* name : {"Main", "Extra"}) {
      dirs.push_back(temp_.path() + "\\" + name);
      CreateDirectoryA(dirs.back().c_str(), nullptr);
    }
    ctx.sectionDirs = nameList(dirs);
    writeFile(temp_.path() + "\\Main\\a.exe", std::string(1000, 'a'));
    writeFile(temp_.path() + "\\Main\\b.dll", std::string(24, 'b'));
    CreateDirectoryA((temp_.path() + "\\Main\\subdir").c_str(), nullptr);
    writeFile(temp_.path() + "\\Main\\subdir\\not-counted", std::string(500, 's'));
    writeFile(temp_.path() + "\\Extra\\extra.txt", std::string(7, 'e'));
    ctx.setupScriptPath = temp_.path() + "\\orvnserv.ini";
  }
  void TearDown() override { setupSetPauseFunction(nullptr); }
  void script(const std::string& sections, const std::string& lists) {
    writeFile(ctx.setupScriptPath.c_str(), "[ISections]\n" + sections + lists);
    ASSERT_NE(setupPrepareSections(), nullptr);
  }
  TempDir temp_{"check"};
};

TEST_F(Check, SumsChosenSectionsAndFindsFilesInAnySection) {
  script("Main=1\nExtra=1\n[Sec.Extra]\nau=1\n",
         "[Files]\na.exe=a.exe\nB.DLL=b.dll\nnoequals\nempty=\nsubdir=subdir\n"
         "[subdir]\nType=Dir\n[VolatileFiles]\nextra.txt=extra.txt\n");
  BoxScript boxes;
  EXPECT_EQ(instCheckInstFiles(), 1);
  EXPECT_EQ(ctx.totalBytes, 1024u);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_STREQ(instFindSectionDir("MAIN"), (temp_.path() + "\\Main").c_str());
  EXPECT_EQ(instFindSectionDir("Other"), nullptr);
}

TEST_F(Check, VariantListsDecideWhatIsRequired) {
  struct Case {
    std::uint32_t cprt;
    const char* utm;
    bool required;
  } cases[] = {
      {0, "0,1,2", true}, {2, "0,1,2", true}, {3, "0,1,2", false}, {3, "3", true},
      {0, "3", false},    {0, "x", false},    {5, "x,5", true},    {1, "", true},
      {12, "1,12", true}, {2, "1, 2", false},  // " 2" does not begin with a digit
  };
  for (const Case& c : cases) {
    resetContext();
    SetUp();
    ctx.cprtIndex = c.cprt;
    script("Main=1\n", std::string("[Files]\nmissing.bin=missing.bin\n[missing.bin]\nUtm=") + c.utm + "\n");
    BoxScript boxes;
    if (c.required) boxes.answer(IDOK);
    EXPECT_EQ(instCheckInstFiles(), c.required ? 0 : 1) << c.cprt << " utm " << c.utm;
    if (c.required) {
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text, "ERROR: File missing.bin not present in the archive!\n");
    }
  }
}

TEST_F(Check, MissingChosenSectionAndRussianFileMessage) {
  script("Main=1\nGone=1\n", "");
  {
    BoxScript boxes;
    boxes.answer(IDOK);
    EXPECT_EQ(instCheckInstFiles(), 0);
    EXPECT_EQ(boxes.shown()[0].text, "ERROR: Section Gone not present!\n");
  }
  ctx.english = false;
  script("Main=1\n", "[VolatileFiles]\ndb=base.db\n");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(instCheckInstFiles(), 0);
  EXPECT_EQ(boxes.shown()[0].text, "ERROR: Файл base.db отсутствует в архиве!\n");
}

TEST_F(Check, NothingChosenAndNoListsGivesZeroBytes) {
  script("Main=1\n[Sec.Main]\nau=1\n", "");
  EXPECT_EQ(instCheckInstFiles(), 1);
  EXPECT_EQ(ctx.totalBytes, 0u);
}

}  // namespace
