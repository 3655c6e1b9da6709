/*
 * When an environment variable names an output file, a timer source on the default GLib context
 * measures how late the loop gets round to it. Each run adds a line with seconds since the start,
 * milliseconds of delay and milliseconds of CPU time the thread used since the run before. Lines
 * collect in memory and are written in batches, which keeps file writes out of most runs.
 */
#include "util/lateness_probe.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "util/log.h"

namespace opl {
namespace {

constexpr gint64 kPeriodUs = 1000;
constexpr size_t kBatchBytes = 32 * 1024;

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
  // Still the time this run was scheduled for, as long as it is read before the new one is set.
  // Due at 5000 and run at 7500 microseconds gives 2.500.
  const gint64 due = g_source_get_ready_time(source);
  const gint64 cpu = ThreadCpuNs();
  char line[64];
  const int length = std::snprintf(
      line, sizeof(line), "%.3f %.3f %.3f\n", static_cast<double>(now - probe.start_us) / 1e6,
      static_cast<double>(now - due) / 1e3, static_cast<double>(cpu - probe.cpu_ns) / 1e6);
  probe.cpu_ns = cpu;
  probe.pending->append(line, static_cast<size_t>(length));
  if (probe.pending->size() >= kBatchBytes) Flush(probe);
  // Counted from now, not from the due time, so a long stall yields one late line and no burst of
  // catch-up runs: after 7500 comes 8500.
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
  // The baseline belongs to the calling thread, so the first CPU figure makes sense only if that
  // thread also runs the default context.
  probe.cpu_ns = ThreadCpuNs();
  probe.pending = new std::string();  // lives as long as the process
  probe.pending->reserve(kBatchBytes + 64);
  // The priority of input and of the engine's own work: the probe waits exactly
  // as an input event would.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, probe.start_us + kPeriodUs);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  LogDebug("lateness probe writes to %s", path);
}

}  // namespace opl
