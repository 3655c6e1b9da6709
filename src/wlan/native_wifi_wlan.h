// NativeWifiWlan: the WLAN controller over a WlanClient. It keeps the cached
// network list, turns the client's notifications into list refreshes and
// connection outcomes, and connects with a stored or a temporary profile.
//
// Threads: Create, Connect, Disconnect, GetNetworks and the destructor run on
// the user-interface thread, GetRssi and Scan on the toolbar's reader thread
// (ServiceReader); OnNotification and what it runs
// (Refresh, ReportConnStatus) run on the client's notification thread. mutex_
// guards networks_ and pending_ssid_ (each access of the pending SSID takes it
// alone); Scan holds it for its whole run. Callbacks never run with it held.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "util/error.h"
#include "wlan/wlan.h"
#include "wlan/wlan_client.h"

namespace opl {

class NativeWifiWlan : public Wlan {
 public:
  // Gives the profile template's text. Throws std::system_error (ENOENT) when
  // the template is missing, like the resource store.
  using TemplateLoader = std::function<std::string()>;

  struct Interface {
    WlanClient::InterfaceId guid;
    std::string description;
    bool connected = false;
  };

  struct AvailableNetwork {
    std::string ssid;
    std::string profile_name;
    int32_t state = kDisconnected;
    bool has_profile = false;
    WlanClient::InterfaceId interface;
    WlanClient::Dot11Ssid raw_ssid;
    int32_t bss_type = WlanClient::kBssAny;
    bool security_enabled = false;
    uint32_t signal_quality = 0;  // percent
    int32_t auth_algorithm = WlanClient::kAuthOpen;
    int32_t cipher_algorithm = WlanClient::kCipherNone;
  };

  static Result<std::unique_ptr<Wlan>> Create(std::unique_ptr<WlanClient> client,
                                              ChangedCallback on_changed,
                                              ConnStatusCallback on_conn_status,
                                              TemplateLoader template_loader);

  ~NativeWifiWlan() override;

  void Connect(const std::string ssid, const std::string password) override;
  void Disconnect() override;
  int32_t GetRssi() override;
  void Scan() override;

 private:
  NativeWifiWlan(std::unique_ptr<WlanClient> client, ChangedCallback on_changed,
                 ConnStatusCallback on_conn_status, TemplateLoader template_loader);

  Error Open();
  std::vector<Interface> GetInterfaces(bool connected_only);
  static void OnNotification(const WlanClient::Notification* data, void* context);
  void HandleAcmNotification(const WlanClient::Notification& data);
  std::string ReasonCodeText(uint32_t reason_code);
  void ReportConnStatus(const std::string& ssid, const Error& error);
  std::vector<AvailableNetwork> GetAvailableNetworks();
  void Refresh();
  Error ScanAll();
  Error RequestConnection(const std::string& ssid, const std::string& password);

  const std::unique_ptr<WlanClient> client_;
  const TemplateLoader template_loader_;
  std::atomic<WlanClient::Handle> client_handle_{0};
  std::string pending_ssid_;  // guarded by mutex_
  // Interfaces whose signal strength cannot be read: the toolbar asks every few
  // seconds for hours, so a failure is logged when it starts, not every time.
  std::mutex rssi_mutex_;
  std::set<WlanClient::InterfaceId> rssi_failing_;  // guarded by rssi_mutex_
  // Set first thing in the destructor: a notification that still gets through
  // leaves the controller alone.
  std::atomic<bool> closing_{false};
};

}  // namespace opl
