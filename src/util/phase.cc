#include "util/phase.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "util/clock.h"
#include "util/log.h"

namespace opl {

namespace {

int64_t g_main_entered = 0;

// Milliseconds from this process's start (the kernel's record, in clock ticks
// since boot) to now; negative when unknown.
double MillisSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; fields follow the last ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // From field 3 (the state) on; field 22 is starttime.
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return -1;
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double now_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
  return now_ms - static_cast<double>(ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

void MarkMainEntered() { g_main_entered = MonotonicNanos(); }

void LogProcessStartPhase() {
  const double since_main = static_cast<double>(MonotonicNanos() - g_main_entered) / 1e6;
  LogDebug("phase: main entered, %.0f ms after the process started",
           MillisSinceProcessStart() - since_main);
}

void LogPhase(const char* name) {
  LogDebug("phase: %s (+%.1f ms)", name,
           static_cast<double>(MonotonicNanos() - g_main_entered) / 1e6);
}

void LogStartedSuccessfully() { LogInfo(LogEvent("started"), "started successfully"); }

}  // namespace opl
