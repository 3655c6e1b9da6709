// Wlan: the WiFi controller as the toolbar sees it. The cached network list is
// guarded by mutex_. Both callbacks may run on the controller's notification
// thread or on the calling (user-interface) thread, never with mutex_ held;
// receivers hand the work over to their own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/error.h"

namespace opl {

class Wlan {
 public:
  using ChangedCallback = std::function<void()>;
  using ConnStatusCallback = std::function<void(const std::string& ssid, const Error& error)>;

  enum State : int32_t { kDisconnected = 0, kConnecting = 1, kConnected = 2 };

  struct Network {
    std::string ssid;  // raw SSID bytes, 1 to 32, not necessarily UTF-8
    int32_t state = kDisconnected;
    bool needs_password = false;
    // What the list tells assistive technology besides the name.
    bool secured = false;
    int32_t signal_percent = 0;
  };

  // The real controller on this machine's WiFi service.
  static Result<std::unique_ptr<Wlan>> Create(ChangedCallback on_changed,
                                              ConnStatusCallback on_conn_status);

  virtual ~Wlan() = default;

  virtual void Connect(const std::string ssid, const std::string password) = 0;
  virtual void Disconnect() = 0;
  virtual int32_t GetRssi() = 0;  // dBm; 0 when unknown
  virtual void Scan() = 0;

  std::vector<Network> GetNetworks() const {
    std::lock_guard lock(mutex_);
    return networks_;
  }

 protected:
  Wlan(ChangedCallback on_changed, ConnStatusCallback on_conn_status)
      : on_changed_(std::move(on_changed)), on_conn_status_(std::move(on_conn_status)) {}

  mutable std::mutex mutex_;
  const ChangedCallback on_changed_;
  const ConnStatusCallback on_conn_status_;
  std::vector<Network> networks_;
};

}  // namespace opl
