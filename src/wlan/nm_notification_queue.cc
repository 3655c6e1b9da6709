/*
 * Moves notifications from the thread that posts them to a thread of its own through a locked
 * deque. Both Post methods build an item and hand it to Push, which wakes DispatchLoop to pass it
 * to the current sink. A queue runs once: Stop sets stopping_, and nothing clears it again.
 */
#include "wlan/nm_notification_queue.h"

#include <algorithm>
#include <utility>

#include "util/encoding.h"
#include "wlan/nm_mapping.h"

namespace opl {

NmNotificationQueue::~NmNotificationQueue() { Stop(); }

void NmNotificationQueue::Start() {
  dispatcher_ = std::thread([this] { DispatchLoop(); });
}

void NmNotificationQueue::Stop() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  // The destructor calls Stop again after an explicit one; joinable() makes that second call skip
  // the join.
  if (dispatcher_.joinable()) dispatcher_.join();
}

void NmNotificationQueue::SetSink(uint32_t sources, WlanClient::NotificationCallback callback,
                                  void* context) {
  std::lock_guard lock(delivery_mutex_);
  sink_sources_ = sources;
  sink_ = callback;
  sink_context_ = context;
}

void NmNotificationQueue::PostConnection(uint32_t code, const std::string& device_path,
                                         const ConnectionAttempt& attempt, uint32_t reason) {
  Queued item;
  item.data = std::make_unique<WlanClient::ConnectionNotificationData>();
  item.data->connection_mode = attempt.mode;
  const std::u16string name = Utf8ToUtf16(attempt.profile_name);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 255), item.data->profile_name);
  item.data->ssid = ToDot11(attempt.ssid);
  item.data->reason_code = reason;
  // The raw pointer stays valid while the item is moved through the queue, because moving the
  // unique_ptr leaves the data at its heap address.
  item.notification = {WlanClient::kSourceAcm, code, device_path,
                       WlanClient::kConnectionNotificationSize, item.data.get()};
  Push(std::move(item));
}

void NmNotificationQueue::PostListChange(const std::string& device_path) {
  Queued item;
  item.notification = {WlanClient::kSourceAcm, WlanClient::kAcmScanComplete, device_path, 0,
                       nullptr};
  Push(std::move(item));
}

void NmNotificationQueue::Push(Queued item) {
  {
    std::lock_guard lock(queue_mutex_);
    // Only waiting items count: a change posted while an earlier one is being delivered is queued
    // again, so the receiver hears of it.
    const bool is_list_change = item.notification.code == WlanClient::kAcmScanComplete;
    if (is_list_change && std::any_of(queue_.begin(), queue_.end(), [](const Queued& queued) {
          return queued.notification.code == WlanClient::kAcmScanComplete;
        })) {
      return;
    }
    queue_.push_back(std::move(item));
  }
  queue_changed_.notify_all();
}

// The notification thread.
void NmNotificationQueue::DispatchLoop() {
  for (;;) {
    Queued item;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // queue_mutex_ is already released here, so a slow receiver does not hold up Push. The item,
    // and the data it points to, lasts only until the callback returns.
    std::lock_guard delivery(delivery_mutex_);
    if (sink_ != nullptr && (sink_sources_ & item.notification.source) != 0) {
      sink_(&item.notification, sink_context_);
    }
  }
}

}  // namespace opl
