#include "util/clock.h"

#include <cerrno>
#include <ctime>

namespace opl {

namespace {
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}

int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

void SleepNanos(int64_t ns) {
  if (ns <= 0) return;
  // An absolute deadline, so that restarting after EINTR does not add up drift.
  const int64_t until = MonotonicNanos() + ns;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(until / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(until % kNanosPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace opl
