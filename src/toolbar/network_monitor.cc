// The connectivity monitor: one check of the endpoint every 5 seconds on its
// own thread, the result in an atomic flag the toolbar reads at each refresh.
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "toolbar/connectivity_check.h"
#include "toolbar/toolbar.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int64_t kTick = 100'000'000;                   // ns between looks at `stop`
constexpr int64_t kPeriod = 4'999'999'999;               // a check when more than this has passed
constexpr std::chrono::milliseconds kWaitTimeout(1000);  // each socket wait of one check

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Sleeps until an absolute monotonic time; a signal does not cut it short.
void SleepUntil(int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                       static_cast<long>(deadline % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

Endpoint ConnectivityEndpointFromEnvironment() {
  const char* value = std::getenv(kConnectivityCheckVariable);
  if (value == nullptr || *value == '\0') return DefaultConnectivityEndpoint();
  std::optional<Endpoint> endpoint = ParseEndpoint(value);
  if (!endpoint) {
    LogWarning("ignoring %s=%s: expected host or host:port", kConnectivityCheckVariable, value);
    return DefaultConnectivityEndpoint();
  }
  return *endpoint;
}

Toolbar::NetworkMonitor::NetworkMonitor(Endpoint endpoint) : endpoint(std::move(endpoint)) {
  stop.exchange(false);
  online.exchange(false);
  thread = std::thread(&NetworkMonitor::Run, this);
}

Toolbar::NetworkMonitor::~NetworkMonitor() {
  stop.exchange(true);
  thread.join();
}

void Toolbar::NetworkMonitor::Run() {
  int64_t deadline = MonotonicNow() + kTick;
  bool checked = false;  // the first pass checks however short the uptime
  int64_t last = 0;
  while (!stop.load()) {
    const int64_t t = MonotonicNow();
    if (!checked || t - last > kPeriod) {
      if (online.load()) {
        if (!CheckConnectivity()) {
          LogInfo("now is offline");
          online.exchange(false);
        }
      } else if (CheckConnectivity()) {
        LogInfo("now is online");
        online.exchange(true);
      }
      checked = true;
      last = t;
    }
    if (deadline > MonotonicNow()) SleepUntil(deadline);
    deadline += kTick;
  }
}

bool Toolbar::NetworkMonitor::CheckConnectivity() {
  // Plain sockets rather than wxHTTP: wxWidgets 3.2 registers every socket,
  // blocking ones included, with the user-interface thread's event loop, which
  // then touches the socket while this thread closes it.
  return opl::CheckConnectivity(endpoint, kWaitTimeout);
}

}  // namespace opl
