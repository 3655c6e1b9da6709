// How Native Wifi notions map onto NetworkManager: access point flags as
// authentication and cipher values, NetworkManager's modes, states and errors
// as the client's values, and a temporary profile as a NetworkManager
// connection. Pure functions over libnm's value types; any thread.
#pragma once

#include <gio/gio.h>
#include <nm-version.h>
// libnm's error header lacks the C linkage block its other headers have.
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>

#include <cstdint>
#include <memory>
#include <string>

#include "wlan/wlan_client.h"
#include "wlan/wlan_profile.h"

namespace opl {

std::string BytesOf(GBytes* bytes);
WlanClient::Dot11Ssid ToDot11(const std::string& ssid);
std::string FromDot11(const WlanClient::Dot11Ssid& ssid);
// The SSID of a WiFi connection; empty for other connections.
std::string SsidOf(NMConnection* connection);

// NetworkManager's errors as the result codes the controller explains.
uint32_t ResultCodeOf(const GError* error);

// NM80211Mode as a BSS type.
int32_t BssTypeOf(uint32_t mode);
// NMDeviceState as an interface state.
int32_t InterfaceStateOf(uint32_t state);
// PREPARE up to SECONDARIES: a connection attempt is under way.
bool IsActivating(uint32_t state);

// The access point's flags (NM80211ApFlags) and WPA/RSN flags
// (NM80211ApSecurityFlags) as security, authentication and cipher values:
// RSN (WPA2/WPA3) before WPA, pre-shared keys before 802.1X, the privacy bit
// alone meaning WEP.
void DescribeSecurity(uint32_t ap_flags, uint32_t wpa_flags, uint32_t rsn_flags,
                      WlanClient::AvailableNetwork* network);

// Overwrites the secrets an NMConnection holds before it is released.
void WipeSecrets(NMConnection* connection);

// An NMConnection that may hold a password: its secrets are wiped when it goes.
struct SecretConnectionDeleter {
  void operator()(NMConnection* connection) const {
    WipeSecrets(connection);
    g_object_unref(connection);
  }
};
using SecretConnection = std::unique_ptr<NMConnection, SecretConnectionDeleter>;

// The connection a filled temporary profile asks for; none for security a
// password alone cannot join (802.1X) or a profile it cannot express.
// access_point_rsn_flags decides what an "unknown" authentication means (SAE
// or OWE).
SecretConnection BuildTemporaryConnection(const ProfileDocument& document, uint32_t connect_flags,
                                          uint32_t access_point_rsn_flags);

}  // namespace opl
