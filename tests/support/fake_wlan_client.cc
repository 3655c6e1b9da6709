/*
 * Plays a wireless service in memory, so that code written against WlanClient can be tested
 * without an adapter. The test sets results and errors in the FakeWlanService, and the client it
 * hands out reads them at each call and records what was asked. Notifications travel the other
 * way: the client stores a callback in the service, and the Deliver functions run it on the
 * calling thread. One mutex guards the callback and is held while it runs, and another guards the
 * record of calls.
 */
#include "support/fake_wlan_client.h"

#include <algorithm>
#include <cstring>

#include "util/encoding.h"

namespace opl::testing {
namespace {

// An SSID is counted bytes without a terminator; a name longer than the array is cut to its size.
WlanClient::Dot11Ssid ToDot11(const std::string& ssid) {
  WlanClient::Dot11Ssid dot11;
  dot11.length = static_cast<uint32_t>(std::min(ssid.size(), dot11.bytes.size()));
  std::copy_n(ssid.begin(), dot11.length, dot11.bytes.begin());
  return dot11;
}

}  // namespace

// Holds only a reference to the service, so the service must outlive every client made from it.
class FakeWlanService::Client : public WlanClient {
 public:
  explicit Client(FakeWlanService& service) : service_(service) {}

  uint32_t Open(uint32_t client_version, uint32_t* negotiated_version, Handle* handle) override {
    service_.Record("Open " + std::to_string(client_version));
    // An error set by the test returns before the outputs are written, so the caller's variables
    // keep their values.
    if (service_.open_error != 0) return service_.open_error;
    *negotiated_version = service_.negotiated_version;
    *handle = service_.open_handle;
    return kSuccess;
  }

  uint32_t Close(Handle handle) override {
    service_.Record("Close");
    // Waits for a delivery running on another thread, so that no callback is running or can start
    // once Close has returned.
    std::lock_guard lock(service_.delivery_mutex_);
    service_.callback_ = nullptr;
    service_.context_ = nullptr;
    return Check(handle);
  }

  uint32_t RegisterNotification(Handle handle, uint32_t sources, NotificationCallback callback,
                                void* context) override {
    if (sources == kSourceNone) {
      // Recorded before the lock is taken, while "Unregister" is recorded after the callback is
      // cleared. If a delivery is running on another thread, the first entry appears at once and
      // the second only when the callback has returned, so a test can tell a waiting call from a
      // finished one.
      service_.Record("Unregister requested");
      std::lock_guard lock(service_.delivery_mutex_);
      service_.callback_ = nullptr;
      service_.context_ = nullptr;
      service_.Record("Unregister");
      // The callback is gone by now even when the test has set an error to return.
      return service_.unregister_error;
    }
    service_.Record("Register " + std::to_string(sources));
    // A refused registration leaves the callback and context as they were.
    if (service_.register_error != 0) return service_.register_error;
    std::lock_guard lock(service_.delivery_mutex_);
    service_.callback_ = callback;
    service_.context_ = context;
    service_.registered_sources = sources;
    return Check(handle);
  }

  uint32_t EnumInterfaces(Handle handle, InterfaceInfoList* list) override {
    service_.Record("EnumInterfaces");
    if (service_.enum_error != 0) return service_.enum_error;
    list->index = service_.current_index;
    list->items.clear();
    for (const Interface& interface : service_.interfaces) {
      list->items.push_back(
          InterfaceInfo{interface.id, Utf8ToUtf16(interface.description),
                        interface.connected ? kInterfaceConnected : kInterfaceDisconnected});
    }
    return Check(handle);
  }

  // The unnamed parameter, the flags, has no effect here. The list is cleared only after the error
  // checks, so a failing call leaves the caller's entries alone.
  uint32_t GetAvailableNetworkList(Handle handle, const InterfaceId& id, uint32_t,
                                   std::vector<AvailableNetwork>* list) override {
    service_.Record("GetAvailableNetworkList " + id);
    const Interface* interface = Find(id);
    if (interface == nullptr) return kErrorInvalidParameter;
    if (interface->list_error != 0) return interface->list_error;
    list->clear();
    for (const Network& network : interface->networks) {
      AvailableNetwork entry;
      entry.ssid = ToDot11(network.ssid);
      entry.profile_name = Utf8ToUtf16(network.profile);
      entry.bss_type = network.bss_type;
      entry.network_connectable = network.connectable;
      entry.security_enabled = network.secured ? 1 : 0;
      entry.default_auth = network.auth;
      entry.default_cipher = network.cipher;
      // The two flags are independent: a network can be connected without a profile, and a
      // non-empty profile name alone marks it as having one.
      if (network.connected) entry.flags |= kNetworkConnected;
      if (!network.profile.empty()) entry.flags |= kNetworkHasProfile;
      list->push_back(entry);
    }
    return Check(handle);
  }

  uint32_t Scan(Handle handle, const InterfaceId& id) override {
    service_.Record("Scan " + id);
    // Noted before the checks, so a scan that fails is in the list too. No notification follows by
    // itself; the test sends one with DeliverScanComplete.
    service_.scans.push_back(id);
    const Interface* interface = Find(id);
    if (interface == nullptr) return kErrorInvalidParameter;
    if (interface->scan_error != 0) return interface->scan_error;
    return Check(handle);
  }

  // The id is not looked up, so one that matches no interface is accepted. Success means only that
  // the request was taken; the test reports the outcome through DeliverConnection.
  uint32_t Connect(Handle handle, const InterfaceId& id,
                   const ConnectionParameters& parameters) override {
    service_.Record("Connect " + id);
    service_.connects.push_back(ConnectCall{
        id, parameters, parameters.profile ? Utf16ToUtf8(*parameters.profile) : std::string()});
    if (service_.connect_error != 0) return service_.connect_error;
    return Check(handle);
  }

  uint32_t Disconnect(Handle handle, const InterfaceId& id) override {
    service_.Record("Disconnect " + id);
    service_.disconnects.push_back(id);
    const Interface* interface = Find(id);
    if (interface == nullptr) return kErrorInvalidParameter;
    if (interface->disconnect_error != 0) return interface->disconnect_error;
    return Check(handle);
  }

  uint32_t QueryInterface(Handle handle, const InterfaceId& id, uint32_t opcode,
                          int32_t* value) override {
    service_.Record("QueryInterface " + id);
    service_.rssi_queries.push_back(id);
    const Interface* interface = Find(id);
    // Signal strength is the only value that can be asked for; other opcodes get the same error as
    // an unknown interface.
    if (interface == nullptr || opcode != kIntfOpcodeRssi) return kErrorInvalidParameter;
    if (!interface->rssi) return interface->rssi_error;
    *value = *interface->rssi;
    return Check(handle);
  }

  // The size counts characters including the terminator and must be at least 1, or the subtraction
  // would wrap around. With a size of 8, "reason 12" is cut to the 7 characters "reason " and a
  // terminator.
  uint32_t ReasonCodeToString(uint32_t reason_code, char16_t* buffer, size_t buffer_size) override {
    if (service_.reason_error != 0) return service_.reason_error;
    const auto found = service_.reason_texts.find(reason_code);
    const std::string text = found != service_.reason_texts.end()
                                 ? found->second
                                 : "reason " + std::to_string(reason_code);
    const std::u16string converted = Utf8ToUtf16(text);
    const size_t length = std::min(converted.size(), buffer_size - 1);
    std::copy_n(converted.begin(), length, buffer);
    buffer[length] = u'\0';
    return kSuccess;
  }

 private:
  // Called last, so an error set by the test wins over a wrong handle, and the call is recorded
  // either way.
  uint32_t Check(Handle handle) const {
    return handle == service_.open_handle ? kSuccess : kErrorInvalidHandle;
  }

  const Interface* Find(const InterfaceId& id) const {
    for (const Interface& interface : service_.interfaces) {
      if (interface.id == id) return &interface;
    }
    return nullptr;
  }

  FakeWlanService& service_;
};

std::unique_ptr<WlanClient> FakeWlanService::Client() {
  // The word class is needed because this function has the same name as the nested type and hides
  // it.
  return std::make_unique<class Client>(*this);
}

bool FakeWlanService::Deliver(const WlanClient::Notification& notification) {
  return DeliverRaw(&notification, true);
}

// The lock is held through the callback, which is what makes unregistering wait for it. The result
// tells whether a callback was there to call, not what it did. Without context the callback gets
// null, and the notification pointer is passed on unchecked.
bool FakeWlanService::DeliverRaw(const WlanClient::Notification* notification, bool with_context) {
  std::lock_guard lock(delivery_mutex_);
  if (callback_ == nullptr) return false;
  callback_(notification, with_context ? context_ : nullptr);
  return true;
}

bool FakeWlanService::DeliverScanComplete() {
  WlanClient::Notification notification;
  notification.source = WlanClient::kSourceAcm;
  notification.code = WlanClient::kAcmScanComplete;
  return Deliver(notification);
}

// The data lives on this stack frame and is valid only while the callback runs, so a receiver must
// copy what it keeps. The size is the caller's to choose and need not match the structure, which
// lets a test announce data that is too short.
bool FakeWlanService::DeliverConnection(uint32_t code, const std::string& ssid, uint32_t reason,
                                        uint32_t data_size, const std::string& profile) {
  WlanClient::ConnectionNotificationData data;
  data.ssid = ToDot11(ssid);
  data.reason_code = reason;
  const std::u16string name = Utf8ToUtf16(profile);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 255), data.profile_name);
  WlanClient::Notification notification;
  notification.source = WlanClient::kSourceAcm;
  notification.code = code;
  notification.data_size = data_size;
  notification.data = &data;
  return Deliver(notification);
}

// The reference is to the stored element, so networks and errors set through it show in the
// client's next answers.
FakeWlanService::Interface& FakeWlanService::AddInterface(const std::string& id,
                                                          const std::string& description) {
  Interface& interface = interfaces.emplace_back();
  interface.id = id;
  interface.description = description;
  return interface;
}

bool FakeWlanService::registered() const {
  std::lock_guard lock(delivery_mutex_);
  return callback_ != nullptr;
}

// Returns a copy made under the lock, so it can be read while other threads go on recording.
std::vector<std::string> FakeWlanService::Calls() const {
  std::lock_guard lock(record_mutex_);
  return calls;
}

// Takes only the record mutex and is also called with the delivery mutex held; taking the two in
// the opposite order elsewhere could deadlock.
void FakeWlanService::Record(const std::string& call) {
  std::lock_guard lock(record_mutex_);
  calls.push_back(call);
}

}  // namespace opl::testing
