// NmSession: one open NetworkManager client. It owns the libnm thread (a
// GlibWorker), a system-bus connection of its own, the NMClient on it, the
// watched devices, connection requests and the notification queue, and
// answers the client's queries from libnm's cache.
//
// Threads: the constructor, Start, Stop, SetSink and worker() run on the
// caller's thread; the operations under "libnm thread only" run there, posted
// through worker(). Notifications are delivered by the queue's own thread.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "util/glib_ptr.h"
#include "util/glib_worker.h"
#include "wlan/nm_activation.h"
#include "wlan/nm_devices.h"
#include "wlan/nm_mapping.h"
#include "wlan/nm_notification_queue.h"

namespace opl {

class NmSession {
 public:
  using Reply = GlibWorker::Reply;

  NmSession();
  ~NmSession();

  NmSession(const NmSession&) = delete;
  NmSession& operator=(const NmSession&) = delete;

  // Starts both threads and waits at most open_timeout for NetworkManager.
  uint32_t Start(std::chrono::milliseconds open_timeout);
  // Ends both threads; pending operations are cancelled.
  void Stop();

  GlibWorker& worker() { return worker_; }
  void SetSink(uint32_t sources, WlanClient::NotificationCallback callback, void* context) {
    notifications_.SetSink(sources, callback, context);
  }

  // ---- libnm thread only ----
  uint32_t ListInterfaces(WlanClient::InterfaceInfoList* list);
  uint32_t ListNetworks(const WlanClient::InterfaceId& interface,
                        std::vector<WlanClient::AvailableNetwork>* list);
  uint32_t ReadRssi(const WlanClient::InterfaceId& interface, int32_t* value);
  void RequestScan(const WlanClient::InterfaceId& interface, const std::shared_ptr<Reply>& reply);
  void RequestDisconnect(const WlanClient::InterfaceId& interface,
                         const std::shared_ptr<Reply>& reply);
  void RequestConnection(const WlanClient::InterfaceId& interface,
                         const WlanClient::ConnectionParameters& params,
                         const std::shared_ptr<Reply>& reply);

 private:
  void BeginConnecting();
  static void OnBusReady(GObject* source, GAsyncResult* result, gpointer data);
  static void OnClientReady(GObject* source, GAsyncResult* result, gpointer data);
  void ShutDownOnThread();
  void IterateWhile(const std::function<bool()>& condition);

  const GObjectPtr<GCancellable> cancellable_;
  NmNotificationQueue notifications_;
  GlibWorker worker_;

  // libnm thread only.
  std::shared_ptr<Reply> started_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<NMClient> client_;
  bool init_pending_ = false;
  bool shutting_down_ = false;
  NmDevices devices_;
  NmActivation activation_;
};

}  // namespace opl
