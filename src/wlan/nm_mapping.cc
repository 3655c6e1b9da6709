/*
 * Translates between NetworkManager's terms and those of WlanClient: SSIDs, error codes, device
 * states and security flags go one way, a parsed profile goes the other and becomes a connection
 * object. The functions keep no state, and input they do not recognise falls to a general value
 * or, for a profile, to null. BuildTemporaryConnection relies on KeyManagementOf to decide whether
 * and how a network can be joined; WipeSecrets is the counterpart that clears the keys such a
 * connection holds.
 */
#include "wlan/nm_mapping.h"

#include <algorithm>
#include <cstring>

#include "util/glib_ptr.h"

namespace opl {

std::string BytesOf(GBytes* bytes) {
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Built with an explicit size, because an SSID is a byte string and may contain zero bytes.
  return data == nullptr ? std::string() : std::string(data, size);
}

WlanClient::Dot11Ssid ToDot11(const std::string& ssid) {
  WlanClient::Dot11Ssid dot11;
  // A longer SSID is cut to the array's capacity, and the stored length is the cut one, so the
  // copy stays within bounds.
  dot11.length = static_cast<uint32_t>(std::min(ssid.size(), dot11.bytes.size()));
  std::copy_n(ssid.begin(), dot11.length, dot11.bytes.begin());
  return dot11;
}

std::string FromDot11(const WlanClient::Dot11Ssid& ssid) {
  // The length field is clamped, since it can hold more than the array does.
  return std::string(reinterpret_cast<const char*>(ssid.bytes.data()),
                     std::min<size_t>(ssid.length, ssid.bytes.size()));
}

std::string SsidOf(NMConnection* connection) {
  NMSettingWireless* wireless = nm_connection_get_setting_wireless(connection);
  // Empty for a connection without a wireless setting, such as a wired one.
  return wireless == nullptr ? std::string() : BytesOf(nm_setting_wireless_get_ssid(wireless));
}

uint32_t ResultCodeOf(const GError* error) {
  // A call that failed without giving an error still needs a code other than success.
  if (error == nullptr) return WlanClient::kErrorGenFailure;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return WlanClient::kErrorCancelled;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return WlanClient::kErrorTimeout;
  // Error codes are only unique within their domain, so the domain is compared before the switch.
  if (error->domain == NM_MANAGER_ERROR) {
    switch (error->code) {
      case NM_MANAGER_ERROR_PERMISSION_DENIED:
        return WlanClient::kErrorAccessDenied;
      case NM_MANAGER_ERROR_UNKNOWN_CONNECTION:
      case NM_MANAGER_ERROR_CONNECTION_NOT_AVAILABLE:
        return WlanClient::kErrorNotFound;
      case NM_MANAGER_ERROR_UNKNOWN_DEVICE:
        return WlanClient::kErrorInvalidParameter;
      default:
        return WlanClient::kErrorGenFailure;
    }
  }
  if (error->domain == NM_DEVICE_ERROR) {
    switch (error->code) {
      case NM_DEVICE_ERROR_NOT_ACTIVE:
      case NM_DEVICE_ERROR_NOT_ALLOWED:
        return WlanClient::kErrorInvalidState;
      case NM_DEVICE_ERROR_INVALID_CONNECTION:
      case NM_DEVICE_ERROR_INCOMPATIBLE_CONNECTION:
        return WlanClient::kErrorBadProfile;
      default:
        return WlanClient::kErrorGenFailure;
    }
  }
  // Errors of this domain concern the connection's settings themselves, hence the profile is
  // blamed whatever the code.
  if (error->domain == NM_CONNECTION_ERROR) return WlanClient::kErrorBadProfile;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
    return WlanClient::kErrorAccessDenied;
  }
  return WlanClient::kErrorGenFailure;
}

int32_t BssTypeOf(uint32_t mode) {
  switch (mode) {
    case NM_802_11_MODE_INFRA:
      return WlanClient::kBssInfrastructure;
    case NM_802_11_MODE_ADHOC:
      return WlanClient::kBssIndependent;
    default:
      return WlanClient::kBssAny;
  }
}

int32_t InterfaceStateOf(uint32_t state) {
  switch (state) {
    case NM_DEVICE_STATE_ACTIVATED:
      return WlanClient::kInterfaceConnected;
    case NM_DEVICE_STATE_DEACTIVATING:
      return WlanClient::kInterfaceDisconnecting;
    case NM_DEVICE_STATE_DISCONNECTED:
    case NM_DEVICE_STATE_FAILED:
      return WlanClient::kInterfaceDisconnected;
    case NM_DEVICE_STATE_PREPARE:
    case NM_DEVICE_STATE_CONFIG:
      return WlanClient::kInterfaceAssociating;
    case NM_DEVICE_STATE_NEED_AUTH:
      return WlanClient::kInterfaceAuthenticating;
    case NM_DEVICE_STATE_IP_CONFIG:
    case NM_DEVICE_STATE_IP_CHECK:
    case NM_DEVICE_STATE_SECONDARIES:
      return WlanClient::kInterfaceDiscovering;
    // Covers the states below DISCONNECTED, such as unmanaged and unavailable, and any value not
    // known here.
    default:
      return WlanClient::kInterfaceNotReady;
  }
}

bool IsActivating(uint32_t state) {
  // Relies on the numeric order of the states: PREPARE is 40 and SECONDARIES 90, with the
  // configuration, authentication and IP steps between them. ACTIVATED (100) is outside.
  return state >= NM_DEVICE_STATE_PREPARE && state <= NM_DEVICE_STATE_SECONDARIES;
}

void DescribeSecurity(uint32_t ap_flags, uint32_t wpa, uint32_t rsn,
                      WlanClient::AvailableNetwork* network) {
  const bool privacy = (ap_flags & NM_802_11_AP_FLAGS_PRIVACY) != 0;
  network->security_enabled = (privacy || wpa != 0 || rsn != 0) ? 1 : 0;

  // An access point can offer several methods, and the first match wins, so the order matters. RSN
  // goes before WPA, and PSK before SAE: a network offering both WPA2 and WPA3 with a password is
  // shown as kAuthRsnaPsk, and only a pure SAE one as kAuthWpa3Sae.
  if (rsn & NM_802_11_AP_SEC_KEY_MGMT_PSK) {
    network->default_auth = WlanClient::kAuthRsnaPsk;
  } else if (rsn & NM_802_11_AP_SEC_KEY_MGMT_802_1X) {
    network->default_auth = WlanClient::kAuthRsna;
  } else if (rsn & NM_802_11_AP_SEC_KEY_MGMT_SAE) {
    network->default_auth = WlanClient::kAuthWpa3Sae;
  } else if (rsn & (NM_802_11_AP_SEC_KEY_MGMT_OWE | NM_802_11_AP_SEC_KEY_MGMT_OWE_TM)) {
    network->default_auth = WlanClient::kAuthOwe;
  } else if (wpa & NM_802_11_AP_SEC_KEY_MGMT_PSK) {
    network->default_auth = WlanClient::kAuthWpaPsk;
  } else if (wpa & NM_802_11_AP_SEC_KEY_MGMT_802_1X) {
    network->default_auth = WlanClient::kAuthWpa;
  } else {
    network->default_auth = WlanClient::kAuthOpen;
  }

  // The RSN flags are used alone when there are any; the WPA flags count only without them. With
  // rsn 0 and wpa offering both TKIP and CCMP, the result is CCMP.
  const uint32_t ciphers = rsn != 0 ? rsn : wpa;
  if (ciphers & NM_802_11_AP_SEC_PAIR_CCMP) {
    network->default_cipher = WlanClient::kCipherCcmp;
  } else if (ciphers & NM_802_11_AP_SEC_PAIR_TKIP) {
    // If no pairwise cipher is recognised, the protocol's usual one is assumed below: CCMP for
    // RSN, TKIP for WPA.
    network->default_cipher = WlanClient::kCipherTkip;
  } else if (rsn != 0) {
    network->default_cipher = WlanClient::kCipherCcmp;
  } else if (wpa != 0) {
    network->default_cipher = WlanClient::kCipherTkip;
  } else if (privacy) {
    // Privacy without WPA or RSN means WEP. The flag does not tell the key length, so WEP-40
    // stands for all of them.
    network->default_cipher = WlanClient::kCipherWep40;
  } else {
    network->default_cipher = WlanClient::kCipherNone;
  }
}

namespace {

// Keys of 5 or 13 characters, or 10 or 26 hexadecimal digits, are WEP keys;
// anything else is a passphrase.
NMWepKeyType WepKeyTypeOf(const std::string& key) {
  // True for an empty key as well, but the length checks below still make that a passphrase. Ten
  // digits such as "0123456789" are a key, while "012345678x" is a passphrase.
  const bool hex = std::all_of(key.begin(), key.end(), [](char c) { return g_ascii_isxdigit(c); });
  if (key.size() == 5 || key.size() == 13) return NM_WEP_KEY_TYPE_KEY;
  if (hex && (key.size() == 10 || key.size() == 26)) return NM_WEP_KEY_TYPE_KEY;
  return NM_WEP_KEY_TYPE_PASSPHRASE;
}

// The key management a profile's authentication and encryption ask for;
// nullptr for none needed, "" for what cannot be joined with a password.
const char* KeyManagementOf(const ProfileDocument& document, uint32_t rsn) {
  const std::string& auth = document.authentication;
  const std::string& cipher = document.encryption;
  // Null and "none" differ: null means an unencrypted network without a security setting, while
  // "none" is NetworkManager's name for static WEP.
  if (auth == "open" && cipher == "none") return nullptr;
  if ((auth == "open" || auth == "shared") && cipher == "WEP") return "none";
  if ((auth == "WPAPSK" || auth == "WPA2PSK") && (cipher == "TKIP" || cipher == "AES")) {
    return "wpa-psk";
  }
  // Newer methods have no name in the profile; the access point tells.
  if (auth == "unknown" && (rsn & NM_802_11_AP_SEC_KEY_MGMT_SAE)) return "sae";
  if (auth == "unknown" &&
      (rsn & (NM_802_11_AP_SEC_KEY_MGMT_OWE | NM_802_11_AP_SEC_KEY_MGMT_OWE_TM))) {
    return "owe";
  }
  // Reached for instance by WPA2 with 802.1X, by "open" with AES, and by "unknown" when the access
  // point's flags show neither SAE nor OWE.
  return "";
}

}  // namespace

SecretConnection BuildTemporaryConnection(const ProfileDocument& document, uint32_t connect_flags,
                                          uint32_t access_point_rsn_flags) {
  // Both refusals come before anything is allocated. The caller gets null and reports a bad
  // profile.
  if (document.ssid.empty()) return nullptr;
  const char* key_mgmt = KeyManagementOf(document, access_point_rsn_flags);
  if (key_mgmt != nullptr && *key_mgmt == '\0') return nullptr;

  SecretConnection connection(nm_simple_connection_new());
  NMSetting* setting = nm_setting_connection_new();
  const GCharPtr uuid(nm_utils_uuid_generate());
  // A temporary profile never connects by itself.
  g_object_set(setting, NM_SETTING_CONNECTION_UUID, uuid.get(), NM_SETTING_CONNECTION_TYPE,
               NM_SETTING_WIRELESS_SETTING_NAME, NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
  if (!document.name.empty()) {
    g_object_set(setting, NM_SETTING_CONNECTION_ID, document.name.c_str(), nullptr);
  }
  // The connection takes ownership of the setting, so the variable can be reused below without
  // releasing it.
  nm_connection_add_setting(connection.get(), setting);

  setting = nm_setting_wireless_new();
  const GBytesPtr ssid(g_bytes_new(document.ssid.data(), document.ssid.size()));
  // Marking the network hidden makes NetworkManager probe for the SSID by name, which is needed
  // when the access point does not broadcast it.
  g_object_set(setting, NM_SETTING_WIRELESS_SSID, ssid.get(), NM_SETTING_WIRELESS_HIDDEN,
               (connect_flags & WlanClient::kConnectHiddenNetwork) != 0, nullptr);
  // Any other type leaves the mode unset.
  if (document.connection_type == "ESS") {
    g_object_set(setting, NM_SETTING_WIRELESS_MODE, NM_SETTING_WIRELESS_MODE_INFRA, nullptr);
  } else if (document.connection_type == "IBSS") {
    g_object_set(setting, NM_SETTING_WIRELESS_MODE, NM_SETTING_WIRELESS_MODE_ADHOC, nullptr);
  }
  nm_connection_add_setting(connection.get(), setting);
  // For NetworkManager a missing security setting means an open network, so none is added.
  if (key_mgmt == nullptr) return connection;

  NMSetting* security = nm_setting_wireless_security_new();
  g_object_set(security, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, key_mgmt, nullptr);
  const char* key = document.key_material.c_str();
  if (strcmp(key_mgmt, "none") == 0) {
    // The profile's authentication can be passed on as it is: KeyManagementOf returns "none" only
    // for "open" and "shared", which are also NetworkManager's words. The key goes into slot 0,
    // the default transmit slot.
    g_object_set(security, NM_SETTING_WIRELESS_SECURITY_AUTH_ALG, document.authentication.c_str(),
                 NM_SETTING_WIRELESS_SECURITY_WEP_KEY_TYPE,
                 static_cast<guint>(WepKeyTypeOf(document.key_material)),
                 NM_SETTING_WIRELESS_SECURITY_WEP_KEY0, key,
                 NM_SETTING_WIRELESS_SECURITY_WEP_KEY_FLAGS,
                 static_cast<guint>(NM_SETTING_SECRET_FLAG_NONE), nullptr);
  } else if (strcmp(key_mgmt, "owe") != 0) {
    // Serves both "wpa-psk" and "sae", which take the password from the same property; OWE has no
    // password and is left out. The NONE flag marks the secret as kept by NetworkManager, so no
    // agent is asked for it.
    g_object_set(security, NM_SETTING_WIRELESS_SECURITY_PSK, key,
                 NM_SETTING_WIRELESS_SECURITY_PSK_FLAGS,
                 static_cast<guint>(NM_SETTING_SECRET_FLAG_NONE), nullptr);
  }
  nm_connection_add_setting(connection.get(), security);
  return connection;
}

// Leaves the connection unusable for a protected network, so it may run only once the settings
// have been serialised or are no longer needed.
void WipeSecrets(NMConnection* connection) {
  NMSettingWirelessSecurity* security = nm_connection_get_setting_wireless_security(connection);
  if (security == nullptr) return;
  // The setting owns these strings until it is released; they are overwritten in place.
  auto wipe = [](const char* secret) {
    // explicit_bzero is used because a plain memset just before the memory is freed may be
    // optimised away.
    if (secret != nullptr) explicit_bzero(const_cast<char*>(secret), strlen(secret));
  };
  wipe(nm_setting_wireless_security_get_psk(security));
  // A wireless security setting has four WEP slots. All are wiped, although
  // BuildTemporaryConnection fills only the first; empty ones come back as null and are skipped.
  for (guint i = 0; i < 4; ++i) wipe(nm_setting_wireless_security_get_wep_key(security, i));
}

}  // namespace opl
