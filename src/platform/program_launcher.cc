// Programs run as our children, each the leader of a process group of its own,
// so that ending a program reaches what it started in its group. A confined
// program's child is bubblewrap, whose sandbox has a pid namespace of its own:
// everything the program starts lives in it (setsid cannot leave it), and the
// kernel ends all of it when its first process ends, which bubblewrap's
// --die-with-parent ties to our end. Their end is heard through GLib's child
// watch on the default main context, which also reaps them.
#include "platform/program_launcher.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/other_windows.h"
#include "platform/process_tree.h"
#include "platform/sandbox.h"
#include "platform/x_display_access.h"
#include "platform/x_security.h"
#include "util/bubblewrap.h"
#include "util/clock.h"
#include "util/landlock.h"
#include "util/log.h"
#include "util/text.h"

extern char** environ;

namespace opl {
namespace {

constexpr guint kKillDelayMs = 2000;
constexpr int kInfoTimeoutMs = 5000;

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends close-on-exec and numbered above the ones the child gets (0-4), so
// that moving them into place never meets one of them.
bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  Fd first(fds[0]), second(fds[1]);
  read_end = Fd(fcntl(first.get(), F_DUPFD_CLOEXEC, 10));
  write_end = Fd(fcntl(second.get(), F_DUPFD_CLOEXEC, 10));
  return read_end.get() >= 0 && write_end.get() >= 0;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns in a new process group with default signal handling and nothing
// blocked; stdin from /dev/null, stdout and stderr ours (the log). moves maps
// our descriptors to the child's numbers. Returns the pid or an errno value.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};
Spawned Spawn(const std::string& path, bool search, std::vector<std::string> argv,
              std::vector<std::string>* environment, const std::map<int, int>& moves) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const auto& [from, to] : moves) posix_spawn_file_actions_adddup2(&actions, from, to);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> env;
  if (environment != nullptr) env = Pointers(*environment);
  Spawned spawned;
  char** envp = environment != nullptr ? env.data() : environ;
  spawned.error =
      search ? posix_spawnp(&spawned.pid, path.c_str(), &actions, &attributes, args.data(), envp)
             : posix_spawn(&spawned.pid, path.c_str(), &actions, &attributes, args.data(), envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

// bubblewrap's report: one JSON object, written once the sandbox exists. The
// end of the object is enough (the descriptor may stay open in the sandbox).
std::string ReadInfo(int fd) {
  std::string text;
  const int64_t deadline = MonotonicNanos() + kInfoTimeoutMs * 1'000'000LL;
  char buffer[1024];
  while (text.find('}') == std::string::npos) {
    const int64_t left_ms = (deadline - MonotonicNanos()) / 1'000'000;
    if (left_ms <= 0) break;
    pollfd item{fd, POLLIN, 0};
    const int ready = poll(&item, 1, static_cast<int>(left_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool HasExited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: the child watch still reaps it and reports the end.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

// The numbers the "wxKill returned <n>" error has always carried: 2 access
// denied, 3 no such process, 4 other.
int KillErrorNumber(int error) {
  if (error == EPERM) return 2;
  if (error == ESRCH) return 3;
  return 4;
}

constexpr char kExecGuardName[] = "orvanta-pallock-exec";

// Next to the browser (the build folder), else in the installed layout
// (PREFIX/bin/orvanta-pallock, PREFIX/libexec/orvanta-pallock/).
std::string FindExecGuard() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string folder(self, static_cast<size_t>(n));
  folder.erase(folder.rfind('/'));
  for (const std::string& candidate :
       {folder + "/" + kExecGuardName,
        folder.substr(0, folder.rfind('/')) + "/libexec/orvanta-pallock/" + kExecGuardName}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class ChildProgramLauncher : public ProgramLauncher {
 public:
  explicit ChildProgramLauncher(Options options) : options_(std::move(options)) {
    if (options_.confine && options_.programs_configured) {
      if (!options_.trusted_display) (void)DisplaySecurity();
      if (options_.exec_restriction) (void)ExecGuard();
    }
  }

  ~ChildProgramLauncher() override {
    std::vector<unsigned long> authorizations;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, program] : programs_) {
        if (program.watch != 0) g_source_remove(program.watch);
        if (program.kill_timer != 0) g_source_remove(program.kill_timer);
        if (program.authorization != 0) authorizations.push_back(program.authorization);
      }
    }
    for (const unsigned long authorization : authorizations) {
      if (x_security_) x_security_->Revoke(authorization);
    }
  }

  Result<long> Start(const std::string& program, const std::vector<std::string>& args) override {
    Result<Running> started =
        options_.confine ? StartConfined(program, args) : StartPlain(program, args);
    if (!started.ok()) return started.error();
    Running running = started.value();
    const long id = running.pid;
    auto* watch = new WatchData{this, id};
    running.watch =
        g_child_watch_add_full(G_PRIORITY_DEFAULT, running.pid, OnChildExit, watch,
                               [](gpointer data) { delete static_cast<WatchData*>(data); });
    std::lock_guard lock(mutex_);
    programs_[id] = running;
    return id;
  }

  Error Stop(long id) override {
    std::optional<Running> program = Find(id);
    if (!program) return CloseError(ESRCH);
    const int error = Signal(*program, SIGTERM);
    if (error != 0) return CloseError(error);
    std::lock_guard lock(mutex_);
    auto it = programs_.find(id);
    if (it != programs_.end() && it->second.kill_timer == 0) {
      auto* data = new WatchData{this, id};
      it->second.kill_timer =
          g_timeout_add_full(G_PRIORITY_DEFAULT, kKillDelayMs, OnKillTimer, data,
                             [](gpointer d) { delete static_cast<WatchData*>(d); });
    }
    return Error::Ok();
  }

  Error BringToTop(long id, const FitArea& area) override {
    return BringProgramWindowsToTop(Processes(id), area);
  }

  Error AskToClose(long id) override { return AskProgramWindowsToClose(Processes(id)); }

  // TERM to whatever runs, a wait of at most end_by, KILL to what is left.
  void EndAll() override {
    const int64_t end_by = MonotonicNanos() + kKillDelayMs * 1'000'000LL;
    std::vector<Running> running;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, program] : programs_) running.push_back(program);
    }
    for (const Running& program : running) {
      if (!HasExited(program.pid)) (void)Signal(program, SIGTERM);
    }
    for (const Running& program : running) {
      while (!HasExited(program.pid) && MonotonicNanos() < end_by) SleepNanos(10'000'000);
      if (!HasExited(program.pid)) Kill(program);
    }
  }

 private:
  struct Running {
    pid_t pid = -1;  // our child: bubblewrap, or the program itself
    bool confined = false;
    pid_t sandbox_pid = -1;      // the sandbox's first process
    uint64_t pid_namespace = 0;  // the sandbox's, 0 when unknown
    guint watch = 0;
    guint kill_timer = 0;
    unsigned long authorization = 0;  // the program's untrusted X authorization; 0 for none
  };
  struct WatchData {
    ChildProgramLauncher* launcher;
    long id;
  };

  Result<Running> StartPlain(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const Spawned spawned = Spawn(program, true, argv, nullptr, {});
    if (spawned.error != 0) return Error(Error::kFailedToOpenApp, std::strerror(spawned.error));
    if (!warned_unconfined_) {
      LogWarning("programs for downloads run unconfined (confinePrograms is off)");
      warned_unconfined_ = true;
    }
    Running running;
    running.pid = spawned.pid;
    return running;
  }

  Result<Running> StartConfined(const std::string& program, const std::vector<std::string>& args) {
    if (!bubblewrap_problem_) bubblewrap_problem_ = FindBubblewrapProblem(options_.network);
    if (*bubblewrap_problem_) {
      return Error(Error::kFailedToOpenApp,
                   "bubblewrap cannot run here, so the program would run "
                   "unconfined: " +
                       **bubblewrap_problem_);
    }
    SandboxRules rules;
    rules.network = options_.network;
    rules.hidden_paths = options_.hidden_paths;
    rules.denied_executables = options_.denied_executables;
    if (options_.exec_restriction) {
      Result<std::string> guard = ExecGuard();
      if (!guard.ok()) return guard.error();
      rules.exec_guard = guard.value();
    }
    SandboxPlan plan = PlanSandbox(program, args, options_.folder, rules);
    if (plan.program_file.empty()) {
      return Error(Error::kFailedToOpenApp,
                   "no program " + program + " to run (not found or not executable)");
    }
    if (std::find(plan.own_files.begin(), plan.own_files.end(), plan.program_file) !=
        plan.own_files.end()) {
      LogInfo("'%s' lies in a folder the sandbox hides: its file is shown there read-only",
              Printable(plan.program_file).c_str());
    }
    if (plan.program_denied) {
      LogInfo(
          "'%s' is one of the programs a confined program may not start; it runs because "
          "the configuration names it",
          Printable(plan.program_file).c_str());
    }
    if (plan.x && plan.x->socket.empty() && !plan.network) {
      LogWarning("display %s has no local socket: the confined program cannot show windows",
                 plan.x->display.c_str());
    }
    unsigned long authorization = 0;
    if (plan.x && !options_.trusted_display) {
      Result<XSecurity*> security = DisplaySecurity();
      if (!security.ok()) return security.error();
      Result<XSecurity::Authorization> made = security.value()->Generate();
      if (!made.ok()) return made.error();
      plan.x->cookies = made.value().xauthority;
      authorization = made.value().id;
    }
    Result<Running> started = SpawnSandbox(plan);
    if (!started.ok()) {
      if (authorization != 0) x_security_->Revoke(authorization);
      return started.error();
    }
    started.value().authorization = authorization;
    return started;
  }

  Result<Running> SpawnSandbox(const SandboxPlan& plan) {
    Fd info_read, info_write, cookie_read, cookie_write;
    if (!MakePipe(info_read, info_write) || !MakePipe(cookie_read, cookie_write)) {
      return Error(Error::kFailedToOpenApp, std::string("pipe: ") + std::strerror(errno));
    }
    // A few entries of some dozen bytes: far below what a pipe holds.
    const std::string& cookies = plan.x ? plan.x->cookies : std::string();
    if (!cookies.empty() && write(cookie_write.get(), cookies.data(), cookies.size()) !=
                                static_cast<ssize_t>(cookies.size())) {
      return Error(Error::kFailedToOpenApp, std::string("cookie copy: ") + std::strerror(errno));
    }
    cookie_write.Reset();

    std::vector<std::string> environment = SandboxEnvironment(plan);
    std::map<int, int> moves = {{info_write.get(), kSandboxInfoFd}};
    if (!cookies.empty()) moves[cookie_read.get()] = kSandboxCookieFd;
    const Spawned spawned =
        Spawn(kBubblewrapPath, false, SandboxCommand(plan), &environment, moves);
    info_write.Reset();
    cookie_read.Reset();
    if (spawned.error != 0) {
      return Error(Error::kFailedToOpenApp, std::string("cannot run ") + kBubblewrapPath + ": " +
                                                std::strerror(spawned.error));
    }
    const std::optional<SandboxInfo> info = ParseSandboxInfo(ReadInfo(info_read.get()));
    if (!info) {
      // bubblewrap said why on stderr, which is our log.
      kill(-spawned.pid, SIGKILL);
      int status = 0;
      waitpid(spawned.pid, &status, 0);
      return Error(Error::kFailedToOpenApp, "bubblewrap could not make the sandbox");
    }
    LogInfo("pid %d runs confined: only %s writable, %s, %s X connection, %s",
            static_cast<int>(spawned.pid), Printable(plan.writable_folder).c_str(),
            plan.network ? "with the network" : "no network",
            options_.trusted_display ? "trusted" : "untrusted",
            plan.exec_guard.empty() ? "may run anything" : "may run only the system's programs");
    Running running;
    running.pid = spawned.pid;
    running.confined = true;
    running.sandbox_pid = info->child_pid;
    running.pid_namespace = info->pid_namespace;
    return running;
  }

  // Every process of the program: the sandbox's, else all that descend from
  // the one we started (a launcher script's children).
  ProgramProcesses Processes(long id) {
    const std::optional<Running> running = Find(id);
    ProgramProcesses processes;
    processes.id = id;
    if (options_.home) processes.home = options_.home();
    if (!running || !running->confined) {
      processes.pids = FindProcessTree(id);
      processes.pids.insert(id);
      return processes;
    }
    processes.own_namespace = true;
    for (const auto& [pid, inner] : FindNamespaceProcesses(running->pid_namespace)) {
      processes.pids.insert(pid);
      processes.inner[inner] = pid;
    }
    return processes;
  }

  // The connection that makes the programs' untrusted authorizations, opened
  // once; what keeps it from being made is logged once and fails every start.
  Result<XSecurity*> DisplaySecurity() {
    if (x_security_) return x_security_.get();
    if (!x_security_problem_.empty()) return Error(Error::kFailedToOpenApp, x_security_problem_);
    Result<std::unique_ptr<XSecurity>> opened = XSecurity::Open(Getenv("DISPLAY"));
    if (!opened.ok()) {
      x_security_problem_ = opened.error().detail;
      LogWarning("programs for downloads will not start: %s", x_security_problem_.c_str());
      return opened.error();
    }
    x_security_ = std::move(opened.value());
    const std::optional<XDisplayAccess> access = FindXDisplayAccess(Getenv("DISPLAY"), "", "");
    if (access && AdmitsClientsWithoutAuthorization(access->socket)) {
      LogWarning(
          "the X server lets programs of this machine connect without an authorization "
          "(it was started without one, or xhost admits them): a confined program "
          "could connect with the display's full rights");
    }
    return x_security_.get();
  }

  // The execution guard's path, when the kernel can enforce it; else why not,
  // logged once.
  Result<std::string> ExecGuard() {
    if (exec_guard_problem_.empty() && exec_guard_.empty()) {
      const std::string problem = FindLandlockProblem();
      if (!problem.empty()) {
        exec_guard_problem_ = problem +
                              ", so a confined program could run anything (set "
                              "programExecRestriction to false to start programs without it)";
      } else {
        exec_guard_ = options_.exec_guard.empty() ? FindExecGuard() : options_.exec_guard;
        if (exec_guard_.empty()) {
          exec_guard_problem_ = std::string("cannot find ") + kExecGuardName +
                                ", which keeps a confined program from running anything";
        }
      }
      if (!exec_guard_problem_.empty()) {
        LogWarning("programs for downloads will not start: %s", exec_guard_problem_.c_str());
      }
    }
    if (!exec_guard_problem_.empty()) return Error(Error::kFailedToOpenApp, exec_guard_problem_);
    return exec_guard_;
  }

  std::optional<Running> Find(long id) {
    std::lock_guard lock(mutex_);
    auto it = programs_.find(id);
    if (it == programs_.end()) return std::nullopt;
    return it->second;
  }

  // SIGTERM reaches everything in a sandbox but its first process, which only
  // waits for the program (and which the kernel would not let it reach); the
  // program's own process group otherwise. 0 or an errno value.
  static int Signal(const Running& program, int number) {
    if (program.confined && program.pid_namespace != 0) {
      const std::map<long, long> processes = FindNamespaceProcesses(program.pid_namespace);
      bool sent = false;
      for (const auto& [pid, inner] : processes) {
        if (pid != program.sandbox_pid && kill(static_cast<pid_t>(pid), number) == 0) sent = true;
      }
      if (sent) return 0;
    }
    return kill(-program.pid, number) == 0 ? 0 : errno;
  }

  static void Kill(const Running& program) {
    // The end of the sandbox's first process ends every process inside.
    if (program.confined && program.sandbox_pid > 0) kill(program.sandbox_pid, SIGKILL);
    kill(-program.pid, SIGKILL);
  }

  static Error CloseError(int error) {
    return Error(Error::kFailedToCloseApp,
                 StringFormat("wxKill returned %d", KillErrorNumber(error)));
  }

  static void OnChildExit(GPid pid, gint status, gpointer data) {
    auto* watch = static_cast<WatchData*>(data);
    ChildProgramLauncher* self = watch->launcher;
    unsigned long authorization = 0;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->programs_.find(watch->id);
      if (it != self->programs_.end()) {
        if (it->second.kill_timer != 0) g_source_remove(it->second.kill_timer);
        authorization = it->second.authorization;
        self->programs_.erase(it);
      }
    }
    // Whatever of the program is left cannot connect to the display again.
    if (authorization != 0 && self->x_security_) self->x_security_->Revoke(authorization);
    LogDebug("program with pid %d ended (status %d)", static_cast<int>(pid), status);
    if (self->options_.on_exit) self->options_.on_exit(watch->id);
  }

  static gboolean OnKillTimer(gpointer data) {
    auto* timer = static_cast<WatchData*>(data);
    ChildProgramLauncher* self = timer->launcher;
    std::optional<Running> program;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->programs_.find(timer->id);
      if (it == self->programs_.end()) return G_SOURCE_REMOVE;
      it->second.kill_timer = 0;
      program = it->second;
    }
    LogInfo("program with pid %ld did not end within 2 s of SIGTERM; killed", timer->id);
    Kill(*program);
    return G_SOURCE_REMOVE;
  }

  const Options options_;
  std::optional<std::optional<std::string>> bubblewrap_problem_;  // asked at the first start
  bool warned_unconfined_ = false;
  // Used on the user-interface thread only (Start, the end reports).
  std::unique_ptr<XSecurity> x_security_;
  std::string x_security_problem_;
  std::string exec_guard_;
  std::string exec_guard_problem_;
  std::mutex mutex_;
  std::map<long, Running> programs_;
};

}  // namespace

std::unique_ptr<ProgramLauncher> MakeProgramLauncher(ProgramLauncher::Options options) {
  return std::make_unique<ChildProgramLauncher>(std::move(options));
}

}  // namespace opl
