/*
 * Starts a program with posix_spawn, reads lines it announces through a pipe, and ends and reaps
 * it. The constructor sets up the process and the read end of the pipe, ReadLine collects bytes in
 * a buffer that lasts between calls, and the destructor goes through Terminate. Both Exited and
 * Terminate note the reaping in one flag, so a process id is not signalled after it has been given
 * back to the system.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/clock.h"

extern char** environ;

namespace opl::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return;
  int pipe_fds[2] = {-1, -1};
  if (options.announce_descriptor >= 0 && pipe2(pipe_fds, O_CLOEXEC) != 0) return;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.output_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Descriptor 2 copies the already redirected 1, so both share one open file; this must follow
    // the open.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // After the output redirection, so that a pipe on descriptor 1 wins.
  if (pipe_fds[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], options.announce_descriptor);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);

  // The parent's copy of the write end must go, or ReadLine would never see the pipe close when
  // the child ends.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  announce_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  Terminate();
  if (announce_ >= 0) close(announce_);
}

// The buffer is searched before the time is checked, so a line already read is returned even with
// no patience left. If one read brings "a\nb", this call returns "a" and "b" waits for its
// newline.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || announce_ < 0) return std::nullopt;
    pollfd poll_fd{announce_, POLLIN, 0};
    const int ready = poll(&poll_fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t got = read(announce_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

bool ChildProcess::Exited() {
  if (pid_ <= 0 || reaped_) return true;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

void ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (Exited()) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited()) return;
    SleepNanos(10 * 1000 * 1000);
  }
  // SIGKILL cannot be caught or ignored, so the wait without a time limit comes to an end.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

}  // namespace opl::testing
