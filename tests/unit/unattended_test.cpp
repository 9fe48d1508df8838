// The rules that answer the installer's questions in an unattended run, and
// the box port handing every box to them instead of the screen.
#include <windows.h>

#include <gtest/gtest.h>

#include "box_script.h"
#include "context_reset.h"
#include "base/box.h"
#include "control/options.h"
#include "control/unattended.h"

namespace {

// Running total, in milliseconds, of every pause the rules ask for. The pause function installed
// in SetUp adds to it, so tests can check the waiting without sleeping.
DWORD paused = 0;

class Unattended : public ::testing::Test {
 protected:
  // Each test starts from a reset context and default run options, with pauses counted rather than
  // slept. TearDown drops the box answerer and installs a pause that does nothing, so later tests
  // don't add to a stale counter.
  void SetUp() override {
    resetContext();
    setupRunOptions() = RunOptions{};
    paused = 0;
    setupSetPauseFunction([](DWORD ms) { paused += ms; });
  }
  void TearDown() override {
    guiSetBoxAnswerer(nullptr);
    setupRunOptions() = RunOptions{};
    setupSetPauseFunction([](DWORD) {});
  }
};

// Asks the rules a yes/no question with a fixed caption and style. Only the question and the text
// vary, and the text defaults to "?".
int ask(BoxQuestion question, const char* text = "?") {
  return setupAnswerByRule(question, text, "ATTENTION!", MB_YESNO | MB_ICONQUESTION);
}

TEST_F(Unattended, EachQuestionHasItsRule) {
  const struct {
    BoxQuestion question;
    int answer;
  } rules[] = {
      {BoxQuestion::createDirectory, IDYES}, {BoxQuestion::upgrade, IDYES},
      {BoxQuestion::stopServices, IDYES},    {BoxQuestion::fullRemoval, IDYES},
      {BoxQuestion::retryStopServices, IDNO}, {BoxQuestion::packageBusy, IDNO},
      {BoxQuestion::uninstallBusy, IDNO},    {BoxQuestion::newerFile, IDNO},
      {BoxQuestion::none, IDNO},
  };
  // The failure message names the question whose answer differed.
  for (const auto& rule : rules)
    EXPECT_EQ(ask(rule.question), rule.answer) << guiQuestionName(rule.question);
  EXPECT_EQ(paused, 0u);
  // A message is taken as read, whatever it says.
  EXPECT_EQ(setupAnswerByRule(BoxQuestion::none, "Error", "Caption", MB_ICONERROR), IDOK);
  // Once -OVERWRITE is parsed, the newer-file question that was answered IDNO above is answered
  // IDYES.
  ASSERT_TRUE(setupParseRunOption("-OVERWRITE"));
  EXPECT_EQ(ask(BoxQuestion::newerFile), IDYES);
}

TEST_F(Unattended, ARetryIsGrantedAFewTimesWithAPauseThenRefused) {
  for (BoxQuestion question : {BoxQuestion::fileInUse}) {
    paused = 0;
    // The same text gets kRuleRetries yes answers and then a no. Each yes adds kRuleRetryPauseMs
    // to paused, so 3 retries of 500 ms would total 1500.
    for (int n = 0; n < kRuleRetries; ++n) EXPECT_EQ(ask(question, guiQuestionName(question)), IDYES) << n;
    EXPECT_EQ(ask(question, guiQuestionName(question)), IDNO);
    EXPECT_EQ(paused, kRuleRetries * kRuleRetryPauseMs);
    // Another file starts afresh.
    EXPECT_EQ(ask(question, "another file"), IDYES);
    // The answer is not checked; the call only starts a count for yet another text.
    ask(question, "a third file");
  }
}

TEST_F(Unattended, ThePortAsksTheRulesAndShowsNothing) {
  BoxScript boxes;  // any box that reached the screen would fail the test
  // With setupAnswerByRule as the answerer, every gui box call below is answered by the rules. The
  // unclassified yes/no box gets IDNO, the error box IDOK, and guiYesNoAll returns 0 for a newer
  // file.
  guiSetBoxAnswerer(setupAnswerByRule);
  EXPECT_EQ(guiAsk(BoxQuestion::upgrade, "Upgrade?", "ATTENTION!", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(guiMessageBox("Stop?", "ATTENTION!", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(guiErrorBox("Failed"), IDOK);
  EXPECT_EQ(guiYesNoAll("ATTENTION!", "Newer", BoxQuestion::newerFile), 0);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Unattended, FinishNumbersAreOneToEightSeparatedByCommas) {
  bool chosen[8];
  // Numbers are one-based, so 8 sets chosen[7] and 1 sets chosen[0], and a repeated number is
  // accepted. The wrong inputs cover empty, out of range, stray commas, two digits, another
  // separator and letters.
  ASSERT_TRUE(setupFinishNumbers("8,1,1", chosen));
  EXPECT_TRUE(chosen[0] && chosen[7] && !chosen[1]);
  for (const char* wrong : {"", "0", "9", "1,", ",1", "12", "1;2", "a"})
    EXPECT_FALSE(setupFinishNumbers(wrong, chosen)) << wrong;
}

}  // namespace
