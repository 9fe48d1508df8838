/*
 * Tests the check that runs before files are copied. Each test writes a setup script to disk, and
 * setupPrepareSections reads it. instCheckInstFiles then checks the files the script lists against
 * the package listings in ctx.packageSections and sums the chosen sections' sizes into
 * ctx.totalBytes. The fixture builds a two-section listing with no real package behind it. A
 * BoxScript answers each error box and records its text; one with no answers queued fails the test
 * on any box.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/context.h"
#include "base/pause.h"
#include "script/check.h"
#include "script/script.h"
#include "win_test_util.h"

namespace {

// lstrcpynA cuts the name to the array and always terminates it; only the name and size matter to
// the check.
PkfEntry listedFile(const char* name, std::uint32_t size) {
  PkfEntry entry;
  lstrcpynA(entry.name, name, sizeof entry.name);
  entry.fileSize = size;
  return entry;
}

PackageSection listedSection(const char* name, std::vector<PkfEntry> files) {
  PackageSection section;
  lstrcpynA(section.archive.name, name, sizeof section.archive.name);
  section.files = std::move(files);
  return section;
}

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears ctx and the tables that persist between tests, so nothing from an earlier test leaks
    // in; the variant test calls this again per case.
    resetContext();
    // A pause that returns at once, so waits inside the steps take no time; TearDown removes it.
    setupSetPauseFunction([](DWORD) {});
    ctx.english = true;
    ctx.tempDir = temp_.path();
    // The package's listings: two sections, the second not chosen.
    ctx.packageSections = {listedSection("Main", {listedFile("a.exe", 1000), listedFile("B.Dll", 24)}),
                           listedSection("Extra", {listedFile("extra.txt", 7)})};
    // The script goes into the test's temp directory under the name the check looks for.
    ctx.setupScriptPath = temp_.path() + "\\orvnserv.ini";
  }
  void TearDown() override { setupSetPauseFunction(nullptr); }
  // Prepends the [ISections] header, so `sections` gives the chosen-section lines and `lists` the
  // file lists. The ASSERT inside ends only this helper; the caller goes on.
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
  // Main's files give 1000 + 24 = 1024. Extra, marked au=1 in [Sec.Extra], adds none of its 7
  // bytes. B.DLL matches the listed B.Dll without regard to case, and noequals, empty= and the Dir
  // entry raise no box.
  EXPECT_EQ(ctx.totalBytes, 1024u);
  EXPECT_TRUE(boxes.shown().empty());
  // Section names are found without regard to case; a name in no listing gives nullptr.
  EXPECT_EQ(instFindSection("MAIN"), &ctx.packageSections[0]);
  EXPECT_EQ(instFindSection("extra"), &ctx.packageSections[1]);
  EXPECT_EQ(instFindSection("Other"), nullptr);
}

TEST_F(Check, SectionsOfFourGiBAndMoreAreSummedWhole) {
  ctx.packageSections.push_back(
      listedSection("Big", {listedFile("one.vhd", 0xF0000000u), listedFile("two.vhd", 0xF0000000u)}));
  script("Main=1\nBig=1\n", "");
  EXPECT_EQ(instCheckInstFiles(), 1);
  // Each file's size fits 32 bits, but the sum 2 × 0xF0000000 = 8,053,063,680 does not. Adding
  // Main's 1024 shows that the sum is kept in 64 bits.
  EXPECT_EQ(ctx.totalBytes, 1024u + 2 * 0xF0000000ull);
  EXPECT_EQ(instSumSectionFiles(ctx.packageSections[2]), 2 * 0xF0000000ull);
}

TEST_F(Check, VariantListsDecideWhatIsRequired) {
  // cprt is ctx.cprtIndex; utm is the missing file's Utm list; required says whether its absence
  // is an error.
  struct Case {
    std::uint32_t cprt;
    const char* utm;
    bool required;
  } cases[] = {
      {0, "0,1,2", true}, {2, "0,1,2", true}, {3, "0,1,2", false}, {3, "3", true},
      {0, "3", false},    {0, "x", false},    {5, "x,5", true},    {1, "", true},
      {12, "1,12", true}, {2, "1, 2", false},  // " 2" does not begin with a digit
  };
  // A file is required when its Utm list is empty or holds the cprt index as a number; entries
  // that are not numbers (x) are skipped, and " 2" does not count as 2.
  for (const Case& c : cases) {
    // Each case starts clean, because setupPrepareSections and instCheckInstFiles change ctx; the
    // index is set after SetUp, which does not touch it.
    resetContext();
    SetUp();
    ctx.cprtIndex = c.cprt;
    script("Main=1\n", std::string("[Files]\nmissing.bin=missing.bin\n[missing.bin]\nUtm=") + c.utm + "\n");
    BoxScript boxes;
    // Only a required missing file shows a box, answered OK; otherwise no answer is queued, so any
    // box fails the case.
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
  // The same check with the Russian texts; the first block's BoxScript is gone by now, so this one
  // starts with an empty record.
  ctx.english = false;
  script("Main=1\n", "[VolatileFiles]\ndb=base.db\n");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(instCheckInstFiles(), 0);
  EXPECT_EQ(boxes.shown()[0].text, "ERROR: Файл base.db отсутствует в архиве!\n");
}

TEST_F(Check, NothingChosenAndNoListsGivesZeroBytes) {
  // With au=1 under Main, its 1024 bytes are left out just as Extra's were in the first test, so
  // nothing is counted.
  script("Main=1\n[Sec.Main]\nau=1\n", "");
  EXPECT_EQ(instCheckInstFiles(), 1);
  EXPECT_EQ(ctx.totalBytes, 0u);
}

}  // namespace
