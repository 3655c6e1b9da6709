#include "util/lateness_probe.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "util/log.h"

namespace opl {
namespace {

constexpr gint64 kPeriodUs = 1000;
constexpr size_t kBatchBytes = 32 * 1024;

// When the probe has not run for a while, a watchdog thread takes the
// user-interface thread's stack (a signal whose handler records backtrace())
// and the system call it sits in, and appends them to OPL_UI_STALL_STACKS.
// For finding what the thread waits for; off without the variable.
constexpr gint64 kStallFirstUs = 300'000;
constexpr gint64 kStallAgainUs = 400'000;
constexpr int kMaxFrames = 64;

std::atomic<gint64> last_run_us{0};
gint64 watch_start_us = 0;
pid_t ui_tid = 0;
void* frames[kMaxFrames];
std::atomic<int> frame_count{-1};

void OnStackSignal(int) {
  const int saved = errno;
  frame_count.store(backtrace(frames, kMaxFrames), std::memory_order_release);
  errno = saved;
}

std::string ReadSmall(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  if (n > 0) text.assign(buffer, static_cast<size_t>(n));
  close(fd);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string FdLink(long fd) {
  char target[256];
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
}

// The system call the thread sits in, and for poll the descriptors it waits on.
void WriteSyscall(FILE* out) {
  const std::string line = ReadSmall("/proc/self/task/" + std::to_string(ui_tid) + "/syscall");
  std::fprintf(out, "syscall: %s\n", line.c_str());
  unsigned long long args[7] = {};
  long number = -1;
  if (std::sscanf(line.c_str(), "%ld %llx %llx %llx", &number, &args[0], &args[1], &args[2]) < 3) {
    return;
  }
  if (number == SYS_poll || number == SYS_ppoll) {
    const auto* fds = reinterpret_cast<const pollfd*>(args[0]);
    for (unsigned long long i = 0; i < args[1] && i < 32; ++i) {
      std::fprintf(out, "  poll fd %d events %#x -> %s\n", fds[i].fd, fds[i].events,
                   FdLink(fds[i].fd).c_str());
    }
  } else if (number == SYS_read || number == SYS_recvmsg || number == SYS_recvfrom ||
             number == SYS_write || number == SYS_sendmsg || number == SYS_wait4) {
    std::fprintf(out, "  fd/arg0 %lld -> %s\n", static_cast<long long>(args[0]),
                 FdLink(static_cast<long>(args[0])).c_str());
  }
}

// Every thread of the machine that is running or ready to run: its scheduling
// policy (0 normal, 1 FIFO, 2 round robin), core and CPU time, to see who holds
// the core the thread waits for.
void WriteRunnable(FILE* out, std::vector<long>& own) {
  GDir* procs = g_dir_open("/proc", 0, nullptr);
  if (procs == nullptr) return;
  while (const char* pid = g_dir_read_name(procs)) {
    if (!g_ascii_isdigit(pid[0])) continue;
    const std::string tasks_path = std::string("/proc/") + pid + "/task";
    GDir* tasks = g_dir_open(tasks_path.c_str(), 0, nullptr);
    if (tasks == nullptr) continue;
    while (const char* tid = g_dir_read_name(tasks)) {
      const std::string stat = ReadSmall(tasks_path + "/" + tid + "/stat");
      const size_t close_paren = stat.rfind(')');
      const size_t open_paren = stat.find('(');
      if (close_paren == std::string::npos || open_paren == std::string::npos) continue;
      gchar** fields = g_strsplit(stat.c_str() + close_paren + 2, " ", -1);
      // fields[0] is the state (field 3 of proc(5)); field N is fields[N - 3].
      if (g_strv_length(fields) > 38 && fields[0][0] == 'R') {
        std::fprintf(out, "  runnable %s/%s %s policy %s prio %s core %s cpu %s+%s ticks\n", pid,
                     tid, stat.substr(open_paren, close_paren - open_paren + 1).c_str(), fields[38],
                     fields[37], fields[36], fields[11], fields[12]);
        const long task = std::atol(tid);
        if (std::atol(pid) == getpid() && task != ui_tid && task != syscall(SYS_gettid)) {
          own.push_back(task);
        }
      }
      g_strfreev(fields);
    }
    g_dir_close(tasks);
  }
  g_dir_close(procs);
}

// The stack of one thread of ours, taken by its own signal handler.
void WriteFrames(FILE* out, long tid) {
  frame_count.store(-1);
  syscall(SYS_tgkill, getpid(), tid, SIGRTMIN + 3);
  for (int i = 0; i < 200 && frame_count.load(std::memory_order_acquire) < 0; ++i) {
    usleep(1000);
  }
  const int count = frame_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr) {
      std::fprintf(out, "  #%-2d %s+%#lx %s\n", i, info.dli_fname,
                   static_cast<unsigned long>(static_cast<char*>(frames[i]) -
                                              static_cast<char*>(info.dli_fbase)),
                   info.dli_sname != nullptr ? info.dli_sname : "");
    } else {
      std::fprintf(out, "  #%-2d %p\n", i, frames[i]);
    }
  }
}

void WriteStack(FILE* out, gint64 late_us) {
  std::fprintf(out, "stall: %.3f s after start, %.1f ms since the probe ran\n",
               static_cast<double>(g_get_monotonic_time() - watch_start_us) / 1e6,
               static_cast<double>(late_us) / 1e3);
  WriteSyscall(out);
  std::vector<long> own;
  WriteRunnable(out, own);
  // The others first: a starved thread's handler that answers late would
  // write over the next stack.
  for (const long task : own) {
    std::fprintf(out, " thread %ld (%s):\n", task,
                 ReadSmall("/proc/self/task/" + std::to_string(task) + "/comm").c_str());
    WriteFrames(out, task);
  }
  std::fprintf(out, " user-interface thread %ld:\n", static_cast<long>(ui_tid));
  WriteFrames(out, ui_tid);
  std::fprintf(out, "\n");
  std::fflush(out);
}

void StartStallWatch() {
  const char* path = std::getenv("OPL_UI_STALL_STACKS");
  if (path == nullptr || *path == '\0') return;
  FILE* out = std::fopen(path, "we");
  if (out == nullptr) return;
  ui_tid = static_cast<pid_t>(syscall(SYS_gettid));
  void* warm[4];
  backtrace(warm, 4);  // loads the unwinder now, not in the handler
  struct sigaction action {};
  action.sa_handler = OnStackSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGRTMIN + 3, &action, nullptr);
  std::thread([out] {
    pthread_setname_np(pthread_self(), "opl-stallwatch");
    gint64 taken_for = -1;
    gint64 taken_at = 0;
    for (;;) {
      usleep(20'000);
      const gint64 last = last_run_us.load();
      const gint64 late = g_get_monotonic_time() - last;
      if (late < kStallFirstUs) continue;
      if (taken_for == last && late - taken_at < kStallAgainUs) continue;
      taken_for = last;
      taken_at = late;
      WriteStack(out, late);
    }
  }).detach();
}

// GLib allocates this as raw memory and runs no constructors, hence a pointer to the string
// instead of a string member.
struct Probe {
  GSource source;  // first: GLib allocates the struct as the source
  int fd;
  gint64 start_us;
  gint64 cpu_ns;  // the thread's CPU time at the previous run
  std::string* pending;
};

gint64 ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return gint64{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void Flush(Probe& probe) {
  size_t done = 0;
  while (done < probe.pending->size()) {
    const ssize_t n = write(probe.fd, probe.pending->data() + done, probe.pending->size() - done);
    // On a failed write the rest of the batch is dropped, since the buffer is cleared either way
    // and so can't grow without bound.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  probe.pending->clear();
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  auto& probe = *reinterpret_cast<Probe*>(source);
  const gint64 now = g_get_monotonic_time();
  last_run_us.store(now, std::memory_order_relaxed);
  const gint64 due = g_source_get_ready_time(source);
  const gint64 cpu = ThreadCpuNs();
  char line[64];
  const int length = std::snprintf(
      line, sizeof(line), "%.3f %.3f %.3f\n", static_cast<double>(now - probe.start_us) / 1e6,
      static_cast<double>(now - due) / 1e3, static_cast<double>(cpu - probe.cpu_ns) / 1e6);
  probe.cpu_ns = cpu;
  probe.pending->append(line, static_cast<size_t>(length));
  if (probe.pending->size() >= kBatchBytes) Flush(probe);
  g_source_set_ready_time(source, now + kPeriodUs);
  return G_SOURCE_CONTINUE;
}

// With no prepare or check function, the ready time alone decides when the source is dispatched.
GSourceFuncs funcs = {nullptr, nullptr, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

void StartLatenessProbe() {
  const char* path = std::getenv("OPL_UI_LATENESS");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogError("cannot open %s for the lateness probe", path);
    return;
  }
  GSource* source = g_source_new(&funcs, sizeof(Probe));
  auto& probe = *reinterpret_cast<Probe*>(source);
  probe.fd = fd;
  probe.start_us = g_get_monotonic_time();
  probe.cpu_ns = ThreadCpuNs();
  probe.pending = new std::string();  // lives as long as the process
  probe.pending->reserve(kBatchBytes + 64);
  // The priority of input and of the engine's own work: the probe waits exactly
  // as an input event would.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, probe.start_us + kPeriodUs);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  last_run_us.store(probe.start_us);
  watch_start_us = probe.start_us;
  StartStallWatch();
  LogDebug("lateness probe writes to %s", path);
}

}  // namespace opl
