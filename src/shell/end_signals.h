// The end signals (SIGTERM, SIGINT, SIGHUP: a logout, an administrator, a
// closed terminal) end the session the orderly way from the program's first
// instruction on. CatchEndSignals runs before main (main.cc) and only notes a
// signal; EndSignals, made in main once the session lock is held, acts on
// what was noted and on every later one: it logs "received signal <name>,
// ending the session" at once, then ends the process through the exit routine
// (status 0, the cache cleaned) while the session is starting, or calls the
// orderly end App hands over once it runs.
//
// Threads: the handler writes one byte to a pipe (async-signal-safe); a thread
// of EndSignals reads it. HandOver may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace opl {

// Installs the handlers; before main, on the only thread.
void CatchEndSignals();

// For a command that is no session (--check, --hash-password): the default
// actions again, and a signal noted so far takes effect at once.
void ReleaseEndSignals();

// The default actions, for a forked process that will not exec.
void DefaultEndSignals();

class EndSignals {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // From now on a signal calls end on the user-interface thread (GLib's
  // default main context); an empty function goes back to ending at once.
  void HandOver(std::function<void()> end);

 private:
  void Watch();
  void OnSignal(int number);

  std::mutex mutex_;
  std::function<void()> end_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace opl
