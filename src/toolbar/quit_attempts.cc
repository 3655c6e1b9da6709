#include "toolbar/quit_attempts.h"

#include <algorithm>

#include "util/error.h"

namespace opl {

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kLongestWait = 30 * kSecond;

}  // namespace

QuitAttempts::QuitAttempts(Clock clock) : clock_(std::move(clock)) {}

int64_t QuitAttempts::RemainingWait() const {
  if (wrong_count_ == 0) return 0;
  return std::max<int64_t>(0, next_try_ - clock_());
}

void QuitAttempts::RecordWrong() {
  ++wrong_count_;
  // 1 s after the first wrong password, doubling; the shift stops growing long
  // before it could overflow.
  const int doublings = std::min(wrong_count_ - 1, 5);
  const int64_t wait = std::min(kSecond << doublings, kLongestWait);
  next_try_ = clock_() + wait;
}

void QuitAttempts::Reset() {
  wrong_count_ = 0;
  next_try_ = 0;
}

std::string QuitWaitText(int64_t remaining_ns) {
  if (remaining_ns <= 0) return "";
  const long long seconds = (remaining_ns + kSecond - 1) / kSecond;
  return StringFormat("Wrong password. Next try in %lld s.", seconds);
}

}  // namespace opl
