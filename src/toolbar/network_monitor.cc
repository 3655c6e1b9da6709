#include "toolbar/network_monitor.h"

#include <cstdlib>

#include "util/clock.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int64_t kTick = 100'000'000;                   // ns between looks at `stop`
constexpr int64_t kPeriod = 4'999'999'999;               // a check when more than this has passed
constexpr std::chrono::milliseconds kWaitTimeout(1000);  // each socket wait of one check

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

NetworkMonitor::NetworkMonitor(Endpoint endpoint) : endpoint_(std::move(endpoint)) {
  stop_.exchange(false);
  online_.exchange(false);
  thread_ = std::thread(&NetworkMonitor::Run, this);
}

NetworkMonitor::~NetworkMonitor() {
  stop_.exchange(true);
  thread_.join();
}

void NetworkMonitor::Run() {
  int64_t deadline = MonotonicNanos() + kTick;
  bool checked = false;  // the first pass checks however short the uptime
  int64_t last = 0;
  while (!stop_.load()) {
    const int64_t t = MonotonicNanos();
    if (!checked || t - last > kPeriod) {
      // The first result is a change too: a session that starts offline says so.
      const bool online = CheckConnectivity();
      if (!checked || online != online_.load()) {
        LogInfo(online ? "now is online" : "now is offline");
      }
      online_.store(online);
      checked = true;
      last = t;
    }
    // Ticks keep their places on the clock however long a check took.
    const int64_t left = deadline - MonotonicNanos();
    if (left > 0) SleepNanos(left);
    deadline += kTick;
  }
}

bool NetworkMonitor::CheckConnectivity() {
  // Plain sockets rather than wxHTTP: wxWidgets 3.2 registers every socket,
  // blocking ones included, with the user-interface thread's event loop, which
  // then touches the socket while this thread closes it.
  return opl::CheckConnectivity(endpoint_, kWaitTimeout);
}

}  // namespace opl
