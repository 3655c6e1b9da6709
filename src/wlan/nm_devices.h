// NmDevices: the WiFi devices of one NMClient, watched for what the controller
// is told about: a device coming or going and a change of its access points
// or saved connections become list changes; device state changes become the
// start, completion and failure of connection attempts.
//
// Threads: the libnm thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "util/glib_ptr.h"
#include "wlan/nm_mapping.h"
#include "wlan/nm_notification_queue.h"

namespace opl {

class NmDevices {
 public:
  explicit NmDevices(NmNotificationQueue& notifications);

  NmDevices(const NmDevices&) = delete;
  NmDevices& operator=(const NmDevices&) = delete;

  // Follows the client's devices and saved connections from now on.
  void Watch(NMClient* client);
  // Stops following the client and forgets every device.
  void Unwatch(NMClient* client);

  // The watched WiFi device with this D-Bus path, or null.
  NMDeviceWifi* FindWifi(const std::string& path) const;
  // What this client asked for on the device, for the notifications of an
  // attempt whose connection NetworkManager does not name.
  void NoteRequest(const std::string& path, const ConnectionAttempt& attempt);

 private:
  struct Watched {
    NmDevices* owner = nullptr;
    GObjectPtr<NMDevice> device;
    std::string path;
    ConnectionAttempt attempt;    // between activation start and its outcome
    ConnectionAttempt requested;  // what this client last asked for on the device
  };

  void Add(NMDevice* device);
  void Forget(const std::string& path);
  void OnStateChanged(Watched& watched, guint state, guint old_state, guint reason);
  static ConnectionAttempt AttemptOf(NMDevice* device);

  NmNotificationQueue& notifications_;
  std::map<std::string, std::unique_ptr<Watched>> devices_;
};

}  // namespace opl
