// The exit routine and the watchdogs that end the process when the orderly
// path cannot.
#include "shell/exit.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "shell/cache.h"
#include "util/clock.h"
#include "util/log.h"

namespace opl {

namespace {

constexpr int64_t kQuitGrace = 10'000'000'000;  // ns from a quit to the forced end

void QuitWatchdog() {
  SleepNanos(kQuitGrace);
  LogWarning("10 secs with no exit, closing disgracefully...");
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
  std::fflush(stderr);
  _exit(0);
}

// The engine's network process keeps its storage bookkeeping in the cache
// folder and may still write there while the clean-up runs. It dies with this
// process anyway (the engine has it killed when its parent ends), so it is
// ended first, and the folder stays clean.
void EndNetworkProcess() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream children(it->path() / "children");
    for (pid_t child; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("WebKitNetwork", 0) != 0) continue;
      kill(child, SIGKILL);
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace

void StartQuitWatchdog() { std::thread(QuitWatchdog).detach(); }

void StartParentWatch() { std::thread(WatchParent).detach(); }

void ExitWithError(const Error& error) {
  if (static_cast<uint32_t>(error.code) > 1) LogFatal("%s", ToString(error).c_str());
  EndNetworkProcess();
  CleanCache();
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(error.code);
}

}  // namespace opl
