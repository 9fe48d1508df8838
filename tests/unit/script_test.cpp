/*
 * Tests how the setup script is read: per-variant lookup in the Cprt sections, the section table
 * built from ISections, list lines cut to a length and split at the first "=", variant lists, and
 * service strings. The Script fixture resets the shared context and points ctx.setupScriptPath at
 * a file in a scratch directory. script() rewrites that file, so each test writes its script
 * before calling the reader.
 */
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "script/rules/list_rules.h"
#include "script/script.h"
#include "win_test_util.h"

namespace {

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    resetContext();
    ctx.english = true;
    ctx.setupScriptPath = dir_.path() + "\\orvnserv.ini";
  }
  void script(const std::string& text) { writeFile(ctx.setupScriptPath.c_str(), text); }
  TempDir dir_{"script"};
};

// ctx.cprtIndex picks section [CprtN], whose key 6 names the section that ordinary keys are read
// from. Variant 0 therefore reads ProductName from [Info], and a variant with no key 6 or no
// section yields an empty value. Keys beginning with a digit are read from [CprtN] itself. In
// English the key with "e" appended is tried first, and the plain key answers when it is missing,
// as variant 1 shows.
TEST_F(Script, VariantLookupFollowsKeySixAndTheDigitRule) {
  script(
      "[Info]\nProductName=Info name\n"
      "[Cprt0]\n6=Info\n0DefaultInstDire=:\\English\n0DefaultInstDir=:\\Plain\n"
      "[Cprt1]\n6=Cprt1\nProductName=Variant one\n0DefaultInstDir=:\\One\n"
      "[Cprt2]\nProductName=no key six\n");
  struct Case {
    std::uint32_t cprt;
    bool english;
    const char* key;
    const char* expected;
  } cases[] = {
      {0, true, "ProductName", "Info name"},
      {1, true, "ProductName", "Variant one"},
      {1, true, "productname", "Variant one"},  // keys match without regard to case
      {2, true, "ProductName", ""},
      {0, true, "0DefaultInstDir", ":\\English"},
      {0, false, "0DefaultInstDir", ":\\Plain"},  // no "r" key: the key itself
      {1, true, "0DefaultInstDir", ":\\One"},
      {3, true, "ProductName", ""},
  };
  for (const Case& c : cases) {
    ctx.cprtIndex = c.cprt;
    ctx.english = c.english;
    EXPECT_STREQ(setupGetCprtValue(c.key), c.expected) << c.cprt << " " << c.key;
  }
}

// Spaces around "=" in ISections are ignored, and the table holds four entries, the last with an
// empty name. Main has no Sec section, so its display name is its name and it takes the defaults.
// In Sec.Data, anp=0 clears askIfNewer and une gives the English display name; Data, with au=1, is
// left unselected but ticked on a fresh install. In Sec.Tools, se and d set keepExisting and
// subDir.
TEST_F(Script, SectionTableWithDefaultsAndChoices) {
  script(
      "[ISections]\nMain=1\nData = 1\nTools=1\nnoequals\n"
      "[Sec.Data]\nau=1\nanp=0\nsnf=0\nune=Databases\nun=Базы\n"
      "[Sec.Tools]\nau=1\nse=1\nd=tools\n");
  ASSERT_NE(setupPrepareSections(), nullptr);
  const auto& t = setupSectionTable();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_TRUE(t[3].name.empty());
  EXPECT_STREQ(t[0].name.c_str(), "Main");
  EXPECT_STREQ(t[0].displayName.c_str(), "Main");
  EXPECT_EQ(t[0].askUser, 0);
  EXPECT_EQ(t[0].askIfNewer, 1);
  EXPECT_EQ(t[0].checkOnUpgrade, 1);
  EXPECT_EQ(t[0].selected, 1);  // always installed
  EXPECT_STREQ(t[1].name.c_str(), "Data");
  EXPECT_STREQ(t[1].displayName.c_str(), "Databases");
  EXPECT_EQ(t[1].askIfNewer, 0);
  EXPECT_EQ(t[1].initiallyChecked, 1);  // no previous installation: ticked
  EXPECT_EQ(t[1].selected, 0);
  EXPECT_EQ(t[2].keepExisting, 1);
  EXPECT_STREQ(t[2].subDir.c_str(), "tools");

  // Preparing again rebuilds the table from the same script. On an upgrade snf=0 unticks Data,
  // Tools with no snf key stays ticked, and outside English "un" gives the display name.
  ctx.prevInstallFound = true;
  ctx.english = false;
  ASSERT_NE(setupPrepareSections(), nullptr);
  EXPECT_EQ(setupSectionTable()[1].initiallyChecked, 0);  // snf=0 on an upgrade
  EXPECT_EQ(setupSectionTable()[2].initiallyChecked, 1);
  EXPECT_STREQ(setupSectionTable()[1].displayName.c_str(), "Базы");
}

TEST_F(Script, MissingSectionListIsReported) {
  script("[Info]\nVersion=2.0\n");
  BoxScript boxes;
  boxes.answer(IDOK);
  EXPECT_EQ(setupPrepareSections(), nullptr);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "ISections not defined!");
}

TEST_F(Script, ListLinesAreCutBeforeTheyAreSplit) {
  const std::string longKey(140, 'k');
  script("[List]\nshort=value\n" + longKey + "=cut away\nnone\n" + std::string(120, 'a') + "=" +
         std::string(20, 'b') + "\n");
  std::vector<std::pair<std::string, std::string>> lines;
  // 4096 bounds the section read and 127 bounds each line. The 140-character key loses its "=" to
  // the cut and the "none" line has no "=", so both are skipped and two pairs remain; 120 + 1 + 6
  // makes the 127.
  setupForEachListLine(ctx.setupScriptPath.c_str(), "List", 4096, 127,
                       [&](std::string_view k, std::string_view v) { lines.emplace_back(k, v); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("short"), std::string("value")));
  EXPECT_EQ(lines[1].first, std::string(120, 'a'));
  EXPECT_EQ(lines[1].second, std::string(6, 'b'));  // 127 characters in all
}

// The rules that the package tool applies too, from the same source.
TEST(ScriptRules, ListLinesAndVariantLists) {
  struct LineCase {
    std::string line;
    std::size_t lineMax;
    std::optional<std::pair<std::string, std::string>> split;
  };
  const std::string a120(120, 'a'), k140(140, 'k'), x126(126, 'x');
  const LineCase lines[] = {
      {"a.exe=a.exe", 127, {{"a.exe", "a.exe"}}},
      {"no equals sign", 127, std::nullopt},
      {"empty=", 127, {{"empty", ""}}},
      {"=value", 127, {{"", "value"}}},
      {"k=v=w", 127, {{"k", "v=w"}}},
      {"blank =x", 127, {{"blank ", "x"}}},
      {a120 + "=" + std::string(20, 'b'), 127, {{a120, std::string(6, 'b')}}},
      {k140 + "=x", 127, std::nullopt},  // the "=" is cut away
      {x126 + "=tail", 127, {{x126, ""}}},
      {std::string(200, 'c') + "=" + std::string(200, 'd'), 299, {{std::string(200, 'c'), std::string(98, 'd')}}},
  };
  for (const LineCase& c : lines) {
    // Splitting trims nothing and keeps everything after the first "=", so "blank " keeps its
    // space and "k=v=w" gives "v=w"; with a limit of 299, 200 + 1 + 98 characters survive.
    const auto got = setupSplitListLine(c.line, c.lineMax);
    ASSERT_EQ(got.has_value(), c.split.has_value()) << c.line;
    if (got) {
      EXPECT_EQ(got->key, c.split->first) << c.line;
      EXPECT_EQ(got->value, c.split->second) << c.line;
    }
  }

  struct UtmCase {
    const char* utm;
    std::uint32_t variant;
    bool included;
  };
  const UtmCase utms[] = {
      {"", 0, true},      {"", 7, true},       {"0,1,2", 0, true},  {"0,1,2", 2, true},  {"0,1,2", 3, false},
      {"3", 3, true},     {"3", 0, false},     {"x", 0, false},     {"x,5", 5, true},    {"1, 2", 2, false},
      {"1,12", 12, true}, {"12", 1, false},    {"2b", 2, true},     {",,4", 4, true},    {"4,", 4, true},
      {",", 0, false},    {"007", 7, true},
  };
  // A Utm list holds decimal variant numbers separated by commas, and an empty list includes every
  // variant. Empty and non-numeric items match nothing, and a space before a number stops it
  // matching. Digits are read up to the first other character, so "2b" is 2 and "007" is 7, and
  // "12" does not include 1.
  for (const UtmCase& c : utms)
    EXPECT_EQ(setupUtmIncludes(c.utm, c.variant), c.included) << "Utm=" << c.utm << " variant " << c.variant;
}

TEST_F(Script, ServiceStringsAreCopiedOrAbsent) {
  script("[Svc.main]\nn=TsMain\nbin=\n");
  std::unique_ptr<char[]> value;
  // A present value comes back through the unique_ptr. An empty one still returns 1 but leaves the
  // pointer null, replacing the earlier TsMain.
  ASSERT_EQ(setupReadAndAllocIniStr(ctx.setupScriptPath.c_str(), "Svc.main", "n", &value), 1);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value.get(), "TsMain");
  ASSERT_EQ(setupReadAndAllocIniStr(ctx.setupScriptPath.c_str(), "Svc.main", "bin", &value), 1);
  EXPECT_EQ(value, nullptr);
}

}  // namespace
