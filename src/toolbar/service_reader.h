// ServiceReader: reads what the toolbar's indicators show from the desktop's
// services (volume and mute from the sound server, the battery from UPower, the
// WiFi signal from the WLAN controller) on a thread of its own, and hands each
// round of readings to a callback. Every one of these reads waits for another
// process, a hung one for its whole timeout; on the user-interface thread that
// wait would hold every click, key and paint of the page behind it.
//
// Requests never queue up: a request made while a round runs asks for one more
// round after it, however many are made. Volume changes are applied on the same
// thread before the next round; only the latest level waiting is applied.
//
// Threads: Request, SetVolume and the destructor on the owner's thread; the
// callback on the reader's thread (it only posts the readings on).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop.h"

namespace opl {

class Wlan;

class ServiceReader {
 public:
  struct Readings {
    std::optional<int> volume;        // 0..100; empty: the sound server did not answer
    std::optional<PowerState> power;  // empty: UPower did not answer
    std::optional<int32_t> rssi;      // dBm, 0 unknown; empty: there is no WLAN controller
    double took_ms = 0;               // wall time of the round
    double cpu_ms = 0;                // CPU time of the round on the reader's thread
  };
  using Callback = std::function<void(const Readings&)>;

  // wlan may be null (no controller); it must outlive the reader.
  ServiceReader(Wlan* wlan, Callback on_readings);
  // Waits for a round that is running (each read is bounded by its own timeout).
  ~ServiceReader();
  ServiceReader(const ServiceReader&) = delete;
  ServiceReader& operator=(const ServiceReader&) = delete;

  // Asks for a round of readings; scan also asks the WLAN controller to scan first.
  void Request(bool scan);
  // Sets the sound server's volume (0..100) off the caller's thread.
  void SetVolume(int level);

 private:
  void Run();
  Readings ReadAll(bool scan);

  Wlan* const wlan_;
  const Callback on_readings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool requested_ = false;
  bool scan_ = false;
  std::optional<int> volume_to_set_;
  std::thread thread_;  // last: starts once everything above is set
};

}  // namespace opl
