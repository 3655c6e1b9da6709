/*
 * Supplies the namespace options for bubblewrap and checks by a trial run whether it works with
 * them. The trial runs /bin/true in a sandbox built from the same BubblewrapNamespaceArgs,
 * collects its error output through a pipe and then reaps the process. Reading and waiting share
 * one deadline. The result is empty on success, else a short text saying what went wrong.
 */
#include "util/bubblewrap.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "util/clock.h"

extern char** environ;

namespace opl {
namespace {

// The timeout message in FindBubblewrapProblem spells out this time, so the two have to change
// together.
constexpr int kProbeTimeoutMs = 5000;

// A pipe whose ends close themselves.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps both original ends out of the child; only the copy made on descriptor 2
    // survives there. On failure both ends stay -1, which the caller checks.
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    // Marks the end as closed, so the destructor does not close a descriptor number that may have
    // been reused.
    write = -1;
  }
};

// What bubblewrap wrote, up to the deadline or the end of its output.
std::string ReadUntilEnd(int fd, int64_t deadline_ns) {
  std::string text;
  char buffer[512];
  for (;;) {
    // Computed anew each round, so interruptions and slow output cannot stretch the deadline. Less
    // than a millisecond left counts as none.
    const int64_t left_ms = (deadline_ns - MonotonicNanos()) / 1'000'000;
    if (left_ms <= 0) break;
    pollfd item{fd, POLLIN, 0};
    const int ready = poll(&item, 1, static_cast<int>(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the limit is still read but dropped, so the child does not block on a full
    // pipe. The text can reach 4095 + 512 bytes at most.
    if (text.size() < 4096) text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

std::vector<std::string> BubblewrapNamespaceArgs(bool network) {
  std::vector<std::string> args = {"--unshare-user-try", "--unshare-pid", "--unshare-ipc",
                                   "--unshare-uts", "--unshare-cgroup-try"};
  if (!network) args.emplace_back("--unshare-net");
  return args;
}

std::optional<std::string> FindBubblewrapProblem(bool network) {
  if (access(kBubblewrapPath, X_OK) != 0) {
    return std::string("cannot run ") + kBubblewrapPath + ": " + std::strerror(errno);
  }
  std::vector<std::string> args = {kBubblewrapPath, "--die-with-parent", "--cap-drop", "ALL"};
  for (const std::string& arg : BubblewrapNamespaceArgs(network)) args.push_back(arg);
  for (const char* arg : {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs",
                          "/tmp", "--", "/bin/true"}) {
    args.emplace_back(arg);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers refer to the strings in args, which must stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Pipe errors;
  if (errors.read < 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors.write, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kBubblewrapPath, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, the pipe never reports its end, and the read would last
  // until the deadline.
  errors.CloseWrite();
  if (spawned != 0)
    return std::string("cannot run ") + kBubblewrapPath + ": " + std::strerror(spawned);

  const int64_t deadline = MonotonicNanos() + kProbeTimeoutMs * 1'000'000LL;
  std::string text = ReadUntilEnd(errors.read, deadline);
  // The end of its output comes a moment before the process can be waited for.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (MonotonicNanos() > deadline) {
      kill(pid, SIGKILL);
      // Waits for the killed process, so that no zombie remains.
      waitpid(pid, &status, 0);
      return std::string(kBubblewrapPath) + " did not finish within 5 seconds";
    }
    SleepNanos(1'000'000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  // Only the first line is reported; a failure without output is described by its exit status or
  // signal instead.
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.erase(end);
  if (text.empty()) {
    text = WIFEXITED(status) ? "bwrap: exit status " + std::to_string(WEXITSTATUS(status))
                             : "bwrap: ended by signal " + std::to_string(WTERMSIG(status));
  }
  return text;
}

}  // namespace opl
