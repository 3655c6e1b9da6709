// The wait between tries of the quit password: after each wrong one the next
// try waits longer (1 s, 2 s, 4 s … at most 30 s), so a candidate cannot try
// passwords as fast as they can type. One for the session, shared by every
// prompt (toolbar, retry offer, last window); the count starts again after the
// right password. The clock is injected, so tests need no real waiting.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace opl {

class QuitAttempts {
 public:
  // Monotonic nanoseconds.
  using Clock = std::function<int64_t()>;

  explicit QuitAttempts(Clock clock);

  // Nanoseconds until the next password may be checked; 0 when it may now.
  int64_t RemainingWait() const;
  // A wrong password: the next try waits twice as long as the last, from now.
  void RecordWrong();
  // The right password.
  void Reset();

  int wrong_count() const { return wrong_count_; }

 private:
  Clock clock_;
  int wrong_count_ = 0;
  int64_t next_try_ = 0;  // on clock_; no wait before it is reached
};

// The line the prompt shows while a try has to wait, "" when none has to:
// whole seconds, rounded up.
std::string QuitWaitText(int64_t remaining_ns);

}  // namespace opl
