// The one monotonic clock and the one sleep of the program. Both are
// async-signal-safe system calls underneath and may be used from any thread.
#pragma once

#include <cstdint>

namespace opl {

// Nanoseconds on CLOCK_MONOTONIC: never jumps with the wall clock, so timers
// and time-outs measured with it survive a clock change during an exam.
int64_t MonotonicNanos();

// Sleeps for at least ns nanoseconds; a signal that interrupts the sleep does
// not shorten it. Zero or less returns at once.
void SleepNanos(int64_t ns);

}  // namespace opl
