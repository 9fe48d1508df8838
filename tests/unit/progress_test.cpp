/*
 * Checks the progress helpers: guiPercent's integer rounding compared against MulDiv, and a
 * ProgressScope that sends status text to its controls only while it lives, then clears the text
 * and detaches the context's controls.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "base/progress.h"
#include "context_reset.h"

namespace {

TEST(Progress, PercentRoundsAsMulDivBeyondItsRange) {
  struct Case {
    std::uint64_t part, whole;
    int percent;
  } cases[] = {
      {0, 7, 0},         {1, 3, 33},  {2, 3, 67},    {1, 200, 1},  {1, 201, 0}, {7, 7, 100},
      {0, 0, 100},  // nothing to do is all done
      {3'000'000'000ull, 4'000'000'000ull, 75},  // past MulDiv's 31 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guiPercent(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
    // MulDiv takes ints and returns -1 for a zero divisor, so only rows whose whole is nonzero and
    // fits in 31 bits are compared with it; both round 2/3 to 67 and 1/200 to 1.
    if (c.whole != 0 && c.whole < 0x7FFFFFFF)
      EXPECT_EQ(guiPercent(c.part, c.whole),
                MulDiv(static_cast<int>(c.part), 100, static_cast<int>(c.whole)));
  }
}

TEST(Progress, ScopeReportsToItsControlsThenNowhere) {
  resetContext();
  HWND status = CreateWindowA("STATIC", "before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  char text[32] = {};
  {
    ProgressScope scope(nullptr, status);
    guiSetStatus("Copying file a.dll ...");
    GetWindowTextA(status, text, sizeof text);
    EXPECT_STREQ(text, "Copying file a.dll ...");
  }
  GetWindowTextA(status, text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ctx.statusText, nullptr);
  EXPECT_EQ(ctx.progressBar, nullptr);
  guiSetStatus("after");  // reports nowhere now
  GetWindowTextA(status, text, sizeof text);
  EXPECT_STREQ(text, "");
  DestroyWindow(status);
}

}  // namespace
