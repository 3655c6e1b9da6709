// NmActivation: connection requests on NetworkManager. A stored profile is a
// saved connection activated by name; a temporary profile becomes a volatile
// connection that NetworkManager forgets when it goes down. A request refused
// after its caller stopped waiting is reported as a failed attempt instead.
//
// Threads: the libnm thread only.
#pragma once

#include <memory>
#include <string>

#include "util/glib_worker.h"
#include "wlan/nm_devices.h"
#include "wlan/nm_mapping.h"
#include "wlan/nm_notification_queue.h"

namespace opl {

class NmActivation {
 public:
  using Reply = GlibWorker::Reply;

  // Requests are cancelled with the cancellable, which outlives them.
  NmActivation(NmDevices& devices, NmNotificationQueue& notifications, GCancellable* cancellable);

  // Asks NetworkManager to connect the device; the reply is finished when
  // NetworkManager has accepted or refused the request.
  void Request(NMClient* client, const WlanClient::InterfaceId& interface,
               const WlanClient::ConnectionParameters& params, const std::shared_ptr<Reply>& reply);

 private:
  // What the completion of an activation request needs to know.
  struct Call {
    NmActivation* owner;
    std::shared_ptr<Reply> reply;
    std::string device_path;
    ConnectionAttempt attempt;
  };

  void ActivateProfile(NMClient* client, NMDeviceWifi* wifi,
                       const WlanClient::ConnectionParameters& params,
                       const std::shared_ptr<Reply>& reply, ConnectionAttempt attempt);
  void ActivateTemporaryProfile(NMClient* client, NMDeviceWifi* wifi,
                                const WlanClient::ConnectionParameters& params,
                                const std::shared_ptr<Reply>& reply, ConnectionAttempt attempt);
  void Refuse(const std::shared_ptr<Reply>& reply, uint32_t code, const std::string& device_path,
              ConnectionAttempt attempt);
  Call* NewCall(NMDeviceWifi* wifi, const std::shared_ptr<Reply>& reply, ConnectionAttempt attempt);
  static void OnActivated(GObject* source, GAsyncResult* result, gpointer data);

  NmDevices& devices_;
  NmNotificationQueue& notifications_;
  GCancellable* const cancellable_;
};

}  // namespace opl
