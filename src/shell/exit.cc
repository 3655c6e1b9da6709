// The exit routine and the watchdogs that end the process when the orderly
// path cannot.
#include "shell/exit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "shell/cache.h"
#include "util/clock.h"
#include "util/log.h"

namespace opl {

namespace {

constexpr int64_t kQuitGrace = 10'000'000'000;  // ns from a quit to the forced end

void QuitWatchdog() {
  SleepNanos(kQuitGrace);
  LogWarning(LogEvent("quit-watchdog"), "10 secs with no exit, closing disgracefully...");
  std::fflush(stdout);
  std::fflush(stderr);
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
  LogDebug(LogEvent("parent-ended"), "the program that started the browser ended, closing");
  std::fflush(stderr);
  _exit(0);
}

}  // namespace

void StartQuitWatchdog() { std::thread(QuitWatchdog).detach(); }

void StartParentWatch() { std::thread(WatchParent).detach(); }

void ExitWithError(const Error& error) {
  const std::string status = std::to_string(static_cast<int>(error.code));
  if (static_cast<uint32_t>(error.code) > 1) {
    const std::string text = ToString(error);
    LogFatal(LogEvent("fatal").ExitStatus(status).Reason(text), "%s", text.c_str());
  }
  CleanCache();
  CleanCacheAfterEngine();
  // The session's last event: its summary follows this one.
  LogDebug(LogEvent("exit").ExitStatus(status), "exiting with status %s", status.c_str());
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(error.code);
}

}  // namespace opl
