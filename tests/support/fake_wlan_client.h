// FakeWlanService: a scripted wireless service for the controller's tests. The
// test owns the service, fills in interfaces, networks and failures, hands
// Client() to the controller and plays notifications with Deliver*. Every call
// the controller makes is recorded.
//
// Threads: the script fields are set by the test while the controller is idle.
// Deliver* may run on any thread (it plays the platform's notification
// thread); unregistering and closing wait for a delivery in progress, as the
// real client does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wlan/wlan_client.h"

namespace opl::testing {

class FakeWlanService {
 public:
  struct Network {
    Network(std::string ssid = {}, bool connected = false, std::string profile = {},
            bool secured = false, int32_t auth = WlanClient::kAuthOpen,
            int32_t cipher = WlanClient::kCipherNone,
            int32_t bss_type = WlanClient::kBssInfrastructure, int32_t connectable = 1)
        : ssid(std::move(ssid)),
          connected(connected),
          profile(std::move(profile)),
          secured(secured),
          auth(auth),
          cipher(cipher),
          bss_type(bss_type),
          connectable(connectable) {}

    std::string ssid;
    bool connected = false;
    std::string profile;  // a stored profile's name; empty for none
    bool secured = false;
    int32_t auth = WlanClient::kAuthOpen;
    int32_t cipher = WlanClient::kCipherNone;
    int32_t bss_type = WlanClient::kBssInfrastructure;
    int32_t connectable = 1;
  };

  struct Interface {
    std::string id;
    std::string description;
    bool connected = false;
    std::vector<Network> networks;
    uint32_t list_error = 0;
    uint32_t scan_error = 0;
    uint32_t disconnect_error = 0;
    std::optional<int32_t> rssi;  // no value: the query fails
    uint32_t rssi_error = WlanClient::kErrorInvalidState;
  };

  struct ConnectCall {
    std::string interface;
    WlanClient::ConnectionParameters params;
    std::string profile;  // params.profile as UTF-8
  };

  // The script.
  uint32_t open_error = 0;
  WlanClient::Handle open_handle = 7;
  uint32_t negotiated_version = 2;
  uint32_t register_error = 0;
  uint32_t unregister_error = 0;
  uint32_t enum_error = 0;
  uint32_t current_index = 0;
  uint32_t connect_error = 0;
  uint32_t reason_error = 0;
  std::map<uint32_t, std::string> reason_texts;
  std::vector<Interface> interfaces;

  // What the controller did.
  std::vector<std::string> calls;  // "Open", "Register 24", "Unregister", "Close", ...
  std::vector<ConnectCall> connects;
  std::vector<std::string> scans;        // interface ids
  std::vector<std::string> disconnects;  // interface ids
  std::vector<std::string> rssi_queries;
  uint32_t registered_sources = 0;

  // A client bound to this service, for the controller to own.
  std::unique_ptr<WlanClient> Client();

  // Calls the registered callback on this thread; false when none is registered.
  bool Deliver(const WlanClient::Notification& notification);
  // Hands exactly these pointers to the registered callback.
  bool DeliverRaw(const WlanClient::Notification* notification, bool with_context);
  bool DeliverScanComplete();
  // A connection notification whose payload carries the SSID, profile and reason.
  bool DeliverConnection(uint32_t code, const std::string& ssid, uint32_t reason,
                         uint32_t data_size = WlanClient::kConnectionNotificationSize,
                         const std::string& profile = {});

  Interface& AddInterface(const std::string& id, const std::string& description);
  bool registered() const;
  std::vector<std::string> Calls() const;

 private:
  class Client;
  friend class Client;

  void Record(const std::string& call);

  mutable std::mutex record_mutex_;
  // Held while a notification is delivered and while the callback changes.
  mutable std::mutex delivery_mutex_;
  WlanClient::NotificationCallback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace opl::testing
