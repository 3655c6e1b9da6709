// The exit routine and the watchdogs that end the process when the orderly
// path cannot.
#include "shell/exit.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/cache.h"
#include "util/clock.h"
#include "util/exit_status.h"
#include "util/log.h"

namespace opl {

namespace {

constexpr int64_t kQuitGrace = 10'000'000'000;  // ns from a quit to the forced end
// How long a forced end waits for the cache clean-up: its passes take about
// three seconds when an entry stays in use; a file system that hangs must not
// hold the end up.
constexpr auto kForcedCleanUpLimit = std::chrono::seconds(5);

// The first thread to end the process does it; any other that tries later (a
// signal's thread beside a failing start, a watchdog beside the exit routine)
// waits for the end instead of logging after the session's summary. The same
// thread again (a failure inside the exit) ends at once.
void ClaimTheEnd(int status) {
  static std::atomic<pthread_t> owner{};
  static std::atomic<bool> claimed{false};
  if (!claimed.exchange(true)) {
    owner.store(pthread_self());
    return;
  }
  if (pthread_equal(owner.load(), pthread_self()) != 0) _exit(status);
  for (;;) pause();
}

void FlushOutput() {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// The clean-up of a forced end, on a thread of its own so that the wait for it
// is bounded; the user-interface thread may be stuck anywhere, in its own
// clean-up too (removing what is already gone is no failure).
void CleanCacheWithinLimit() {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  std::thread([state] {
    CleanCache();
    CleanCacheAfterEngine();
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->changed.wait_for(lock, kForcedCleanUpLimit, [&] { return state->done; })) {
    LogWarning("cache clean-up did not finish in time");
  }
}

void QuitWatchdog() {
  SleepNanos(kQuitGrace);
  ClaimTheEnd(0);
  LogWarning(LogEvent("quit-watchdog"), "10 secs with no exit, closing disgracefully...");
  CleanCacheWithinLimit();
  FlushOutput();
  _exit(0);
}

void WatchParent() {
  const pid_t parent = getppid();
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (pidfd < 0) return;
  pollfd fd{pidfd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&fd, 1, -1);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return;
  }
  ClaimTheEnd(0);
  LogDebug(LogEvent("parent-ended"), "the program that started the browser ended, closing");
  CleanCacheWithinLimit();
  FlushOutput();
  _exit(0);
}

}  // namespace

void StartQuitWatchdog() { std::thread(QuitWatchdog).detach(); }

void StartParentWatch() { std::thread(WatchParent).detach(); }

namespace {

// The failure's fatal line, and the event after which the session's summary
// is the last line.
void LogFatalAndExitEvent(const Error& error, ExitStatus exit_status, bool clean) {
  const std::string status = std::to_string(ToInt(exit_status));
  if (static_cast<uint32_t>(error.code) > 1) {
    const std::string text = ToString(error);
    LogFatal(LogEvent("fatal").ExitStatus(status).Reason(text), "%s", text.c_str());
  }
  if (clean) {
    CleanCache();
    CleanCacheAfterEngine();
  }
  LogDebug(LogEvent("exit").ExitStatus(status), "exiting with status %s", status.c_str());
}

}  // namespace

void ExitWithError(const Error& error) {
  const ExitStatus status = ExitStatusOf(error);
  ClaimTheEnd(ToInt(status));
  LogFatalAndExitEvent(error, status, true);
  FlushOutput();
  _exit(ToInt(status));
}

void ExitUntouched(const Error& error) {
  const ExitStatus status = ExitStatusOf(error);
  ClaimTheEnd(ToInt(status));
  LogFatalAndExitEvent(error, status, false);
  FlushOutput();
  _exit(ToInt(status));
}

}  // namespace opl
