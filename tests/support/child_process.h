// ChildProcess: a helper program a test starts as a peer (a D-Bus daemon, a
// dbusmock service, an X server, a small X client). It is ended with SIGTERM
// (SIGKILL when it has not gone after a grace period) and reaped on
// destruction, so no test leaves a process behind, whichever way it ends.
//
// A program that announces something on a descriptor (Xvfb -displayfd 3,
// dbus-daemon --print-address=3, a client printing on its standard output)
// gets a pipe there; the test reads it with ReadLine.
//
// Threads: one ChildProcess is used from one thread (the test's).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace opl::testing {

class ChildProcess {
 public:
  struct Options {
    // Standard output and error are appended to this file ("/dev/null"
    // discards them); empty: the test's own are inherited.
    std::string output_path;
    // The write end of a pipe becomes this descriptor in the child (1 for its
    // standard output, 3 for -displayfd 3, ...); -1: no pipe.
    int announce_descriptor = -1;
  };

  // argv[0] is an absolute path; the child inherits this process's environment
  // as it is at the call. started() tells whether the program could be run.
  explicit ChildProcess(const std::vector<std::string>& argv, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The child's process id, also after it has ended.
  pid_t pid() const { return pid_; }

  // The next line of the announce pipe without its newline; nothing when the
  // child closes its end or stays silent until `patience` has passed.
  std::optional<std::string> ReadLine(std::chrono::milliseconds patience);

  // Whether the child has ended (and is reaped).
  bool Exited();
  // SIGTERM, then SIGKILL after `grace`; returns once the child is reaped.
  void Terminate(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int announce_ = -1;
  std::string buffer_;
};

}  // namespace opl::testing
