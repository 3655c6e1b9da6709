/*
 * Checks how the wait after a wrong quit password grows, when it is cleared and how it is put into
 * words. Time comes from a fake clock that counts nanoseconds and moves only when a test changes
 * it, so nothing here sleeps.
 */
#include "toolbar/quit_attempts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace opl {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct FakeClock {
  int64_t now = 5 * kSecond;  // anything but zero
};

TEST(QuitAttemptsTest, EachWrongPasswordDoublesTheWaitUpToThirtySeconds) {
  FakeClock clock;
  QuitAttempts attempts([&clock] { return clock.now; });
  EXPECT_EQ(attempts.RemainingWait(), 0);
  const std::vector<int64_t> waits = {1, 2, 4, 8, 16, 30, 30, 30};
  for (size_t i = 0; i < waits.size(); ++i) {
    attempts.RecordWrong();
    EXPECT_EQ(attempts.RemainingWait(), waits[i] * kSecond) << "after wrong password " << i + 1;
    // Stops one nanosecond short of the end and then crosses it. After the third wrong password
    // that is 3,999,999,999 ns and then 1 more.
    clock.now += waits[i] * kSecond - 1;
    EXPECT_EQ(attempts.RemainingWait(), 1);
    clock.now += 1;
    EXPECT_EQ(attempts.RemainingWait(), 0);
  }
  // Waiting longer does not forgive: the next wrong password still waits 30 s.
  clock.now += 3600 * kSecond;
  attempts.RecordWrong();
  EXPECT_EQ(attempts.RemainingWait(), 30 * kSecond);
}

TEST(QuitAttemptsTest, TheRightPasswordStartsTheCountAgain) {
  FakeClock clock;
  QuitAttempts attempts([&clock] { return clock.now; });
  // Four wrong passwords put the next wait at 16 s, so the 1 s expected below proves that the
  // count was cleared and not just the running wait.
  for (int i = 0; i < 4; ++i) attempts.RecordWrong();
  attempts.Reset();
  EXPECT_EQ(attempts.RemainingWait(), 0);
  EXPECT_EQ(attempts.wrong_count(), 0);
  attempts.RecordWrong();
  EXPECT_EQ(attempts.RemainingWait(), kSecond);
}

TEST(QuitAttemptsTest, WaitTextInWholeSecondsRoundedUp) {
  const struct {
    int64_t remaining;
    std::string text;
  } cases[] = {
      {0, ""},
      {-5, ""},
      {1, "Wrong password. Next try in 1 s."},
      {kSecond, "Wrong password. Next try in 1 s."},
      {kSecond + 1, "Wrong password. Next try in 2 s."},
      {30 * kSecond, "Wrong password. Next try in 30 s."},
  };
  for (const auto& c : cases) EXPECT_EQ(QuitWaitText(c.remaining), c.text) << c.remaining;
}

}  // namespace
}  // namespace opl
