// Outside text made safe for one log line, and the monotonic clock and sleep.
#include "util/text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <string>

#include "util/clock.h"

namespace opl {
namespace {

// Two plain rows and the UTF-8 row must come back unchanged. A control byte turns into a
// backslash, x and two lowercase hex digits, so 0x0a gives \x0a.
TEST(PrintableTest, ControlCharactersBecomeHexAndEverythingElseStays) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"line\nWarning: forged", "line\\x0aWarning: forged"},
      {"tab\tcr\r", "tab\\x09cr\\x0d"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"Prüfung – Ölfeld", "Prüfung – Ölfeld"},  // UTF-8 is kept
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

TEST(ClockTest, TheMonotonicClockNeverGoesBack) {
  int64_t last = MonotonicNanos();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = MonotonicNanos();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(ClockTest, ASleepIsNotShortenedBySignals) {
  // A timer signal every millisecond interrupts the sleep many times over.
  struct sigaction action {};
  // The handler is empty but must be there: by default SIGALRM ends the process, and an ignored
  // signal would not interrupt the sleep.
  action.sa_handler = [](int) {};
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
  itimerval every_ms{{0, 1000}, {0, 1000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);

  const int64_t start = MonotonicNanos();
  // 50 ms against a signal each millisecond. A sleep that gave up at the first interruption would
  // measure about 1 ms.
  SleepNanos(50'000'000);
  const int64_t slept = MonotonicNanos() - start;

  // The timer is stopped before the old handler returns, so that no late SIGALRM meets the default
  // action.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(slept, 50'000'000);
}

TEST(ClockTest, NothingToSleepReturnsAtOnce) {
  SleepNanos(0);
  SleepNanos(-5);
}

}  // namespace
}  // namespace opl
