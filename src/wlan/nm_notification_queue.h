// NmNotificationQueue: the notifications of the NetworkManager client on their
// way to the controller. They are built on the libnm thread and delivered from
// a thread of the queue's own (the notification thread), so a receiver may
// block or call back into the client without stalling libnm.
//
// Threads: Post* on the libnm thread; Start, Stop and SetSink on any thread but
// the notification thread. queue_mutex_ guards the queue and stopping_;
// delivery_mutex_ is held while a notification is delivered and while the sink
// changes, so unregistering waits for a delivery in progress.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wlan/wlan_client.h"

namespace opl {

// What is known about a connection attempt on one device.
struct ConnectionAttempt {
  bool active = false;
  std::string ssid;
  std::string profile_name;
  int32_t mode = WlanClient::kModeProfile;
};

class NmNotificationQueue {
 public:
  NmNotificationQueue() = default;
  ~NmNotificationQueue();  // stops the notification thread

  NmNotificationQueue(const NmNotificationQueue&) = delete;
  NmNotificationQueue& operator=(const NmNotificationQueue&) = delete;

  // Starts the notification thread.
  void Start();
  // Ends it; notifications not yet delivered are dropped.
  void Stop();

  // kSourceNone with no callback: nothing is delivered.
  void SetSink(uint32_t sources, WlanClient::NotificationCallback callback, void* context);

  // An ACM connection notification (start, completion, failure) for the attempt.
  void PostConnection(uint32_t code, const std::string& device_path,
                      const ConnectionAttempt& attempt, uint32_t reason);
  // A change of the network list, sent as a finished scan. One waiting list
  // change covers any number of later ones.
  void PostListChange(const std::string& device_path);

 private:
  struct Queued {
    WlanClient::Notification notification;
    std::unique_ptr<WlanClient::ConnectionNotificationData> data;
  };

  void Push(Queued item);
  void DispatchLoop();

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::thread dispatcher_;

  std::mutex delivery_mutex_;
  uint32_t sink_sources_ = WlanClient::kSourceNone;
  WlanClient::NotificationCallback sink_ = nullptr;
  void* sink_context_ = nullptr;
};

}  // namespace opl
