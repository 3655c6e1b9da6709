// The connectivity monitor: one check of the endpoint every 5 seconds on its
// own thread, the result in an atomic flag the toolbar reads at each refresh.
//
// Threads: made and destroyed on the user-interface thread; its own thread
// touches only its atomics and the logger.
#pragma once

#include <atomic>
#include <thread>

#include "toolbar/connectivity_check.h"

namespace opl {

// The endpoint named by OPL_CONNECTIVITY_CHECK, else the built-in one; a
// malformed value is logged and ignored.
Endpoint ConnectivityEndpointFromEnvironment();

class NetworkMonitor {
 public:
  explicit NetworkMonitor(Endpoint endpoint);
  ~NetworkMonitor();  // returns once a running check has finished
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // The result of the latest check; offline until the first check succeeds.
  bool IsOnline() const { return online_.load(); }
  // One check: GET /generate_204; any 1xx, 2xx or 3xx answer is online.
  bool CheckConnectivity();

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> online_{false};
  const Endpoint endpoint_;
};

}  // namespace opl
