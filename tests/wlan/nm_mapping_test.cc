// How access points, states, errors and temporary profiles map between the
// controller and NetworkManager, checked on libnm's own value types.
#include "wlan/nm_mapping.h"

#include <gtest/gtest.h>

#include <memory>

namespace opl {
namespace {

// DescribeSecurity fills an out parameter from three flag words, so each row pairs one combination
// of flags with the three fields the controller reads back.
TEST(NmMapping, AccessPointSecurity) {
  // The wpa and rsn words stay separate because the same key management bit means different things
  // in each: kPsk in wpa gives kAuthWpaPsk, while kPsk in rsn gives kAuthRsnaPsk. The name only
  // labels failures.
  struct Case {
    const char* name;
    uint32_t flags, wpa, rsn;
    int32_t security, auth, cipher;
  };
  constexpr uint32_t kPrivacy = NM_802_11_AP_FLAGS_PRIVACY;
  constexpr uint32_t kPsk = NM_802_11_AP_SEC_KEY_MGMT_PSK;
  constexpr uint32_t kEap = NM_802_11_AP_SEC_KEY_MGMT_802_1X;
  constexpr uint32_t kCcmp = NM_802_11_AP_SEC_PAIR_CCMP;
  constexpr uint32_t kTkip = NM_802_11_AP_SEC_PAIR_TKIP;
  // Some rows pin a choice between candidates. Without pairwise cipher bits, an rsn word falls
  // back to CCMP and a wpa word to TKIP. When both words offer PSK, the RSN value wins, and an
  // access point offering SAE and PSK together is described as RSNA PSK, not SAE. Enhanced open
  // has no privacy flag yet counts as secured, so that flag alone cannot decide security_enabled.
  const Case cases[] = {
      {"open", 0, 0, 0, 0, WlanClient::kAuthOpen, WlanClient::kCipherNone},
      {"WEP", kPrivacy, 0, 0, 1, WlanClient::kAuthOpen, WlanClient::kCipherWep40},
      {"WPA2 personal", kPrivacy, 0, kPsk | kCcmp, 1, WlanClient::kAuthRsnaPsk,
       WlanClient::kCipherCcmp},
      {"WPA2 without cipher flags", kPrivacy, 0, kPsk, 1, WlanClient::kAuthRsnaPsk,
       WlanClient::kCipherCcmp},
      {"WPA/WPA2 mixed with TKIP", kPrivacy, kPsk | kTkip, kPsk | kTkip, 1,
       WlanClient::kAuthRsnaPsk, WlanClient::kCipherTkip},
      {"WPA personal", kPrivacy, kPsk, 0, 1, WlanClient::kAuthWpaPsk, WlanClient::kCipherTkip},
      {"WPA personal with CCMP", kPrivacy, kPsk | kCcmp, 0, 1, WlanClient::kAuthWpaPsk,
       WlanClient::kCipherCcmp},
      {"WPA2 enterprise", kPrivacy, 0, kEap | kCcmp, 1, WlanClient::kAuthRsna,
       WlanClient::kCipherCcmp},
      {"WPA enterprise", kPrivacy, kEap, 0, 1, WlanClient::kAuthWpa, WlanClient::kCipherTkip},
      {"WPA3 personal", kPrivacy, 0, NM_802_11_AP_SEC_KEY_MGMT_SAE | kCcmp, 1,
       WlanClient::kAuthWpa3Sae, WlanClient::kCipherCcmp},
      {"WPA2/WPA3 transition", kPrivacy, 0, NM_802_11_AP_SEC_KEY_MGMT_SAE | kPsk | kCcmp, 1,
       WlanClient::kAuthRsnaPsk, WlanClient::kCipherCcmp},
      {"enhanced open", 0, 0, NM_802_11_AP_SEC_KEY_MGMT_OWE | kCcmp, 1, WlanClient::kAuthOwe,
       WlanClient::kCipherCcmp},
  };
  for (const Case& c : cases) {
    // A fresh network for each row keeps a field that DescribeSecurity leaves unset from passing
    // with the previous row's value.
    WlanClient::AvailableNetwork network;
    DescribeSecurity(c.flags, c.wpa, c.rsn, &network);
    EXPECT_EQ(network.security_enabled, c.security) << c.name;
    EXPECT_EQ(network.default_auth, c.auth) << c.name;
    EXPECT_EQ(network.default_cipher, c.cipher) << c.name;
  }
}

TEST(NmMapping, ModesStatesAndErrors) {
  EXPECT_EQ(BssTypeOf(NM_802_11_MODE_INFRA), WlanClient::kBssInfrastructure);
  EXPECT_EQ(BssTypeOf(NM_802_11_MODE_ADHOC), WlanClient::kBssIndependent);
  // A mode that is neither infrastructure nor ad hoc still needs an answer, and mesh gets the
  // unspecific kBssAny.
  EXPECT_EQ(BssTypeOf(NM_802_11_MODE_MESH), WlanClient::kBssAny);
  EXPECT_EQ(InterfaceStateOf(NM_DEVICE_STATE_ACTIVATED), WlanClient::kInterfaceConnected);
  EXPECT_EQ(InterfaceStateOf(NM_DEVICE_STATE_CONFIG), WlanClient::kInterfaceAssociating);
  EXPECT_EQ(InterfaceStateOf(NM_DEVICE_STATE_DISCONNECTED), WlanClient::kInterfaceDisconnected);
  EXPECT_EQ(InterfaceStateOf(NM_DEVICE_STATE_UNAVAILABLE), WlanClient::kInterfaceNotReady);
  // PREPARE and SECONDARIES are the first and last steps of an activation in NetworkManager's
  // device states. DISCONNECTED and ACTIVATED lie just outside them, so these four checks pin both
  // ends of the range.
  EXPECT_TRUE(IsActivating(NM_DEVICE_STATE_PREPARE));
  EXPECT_TRUE(IsActivating(NM_DEVICE_STATE_SECONDARIES));
  EXPECT_FALSE(IsActivating(NM_DEVICE_STATE_ACTIVATED));
  EXPECT_FALSE(IsActivating(NM_DEVICE_STATE_DISCONNECTED));

  struct Case {
    // A GError code is only meaningful together with its domain, since different domains reuse the
    // same integers. The mapping therefore has to look at the pair.
    GQuark domain;
    int code;
    uint32_t result;
  };
  // Different domains may lead to one result: permission denied by the manager and access denied
  // by D-Bus both become kErrorAccessDenied. UNKNOWN_METHOD shows a D-Bus error without a specific
  // counterpart ending as kErrorGenFailure.
  const Case cases[] = {
      {NM_MANAGER_ERROR, NM_MANAGER_ERROR_PERMISSION_DENIED, WlanClient::kErrorAccessDenied},
      {NM_MANAGER_ERROR, NM_MANAGER_ERROR_UNKNOWN_CONNECTION, WlanClient::kErrorNotFound},
      {NM_MANAGER_ERROR, NM_MANAGER_ERROR_UNKNOWN_DEVICE, WlanClient::kErrorInvalidParameter},
      {NM_DEVICE_ERROR, NM_DEVICE_ERROR_NOT_ACTIVE, WlanClient::kErrorInvalidState},
      {NM_DEVICE_ERROR, NM_DEVICE_ERROR_INVALID_CONNECTION, WlanClient::kErrorBadProfile},
      {NM_CONNECTION_ERROR, NM_CONNECTION_ERROR_INVALID_PROPERTY, WlanClient::kErrorBadProfile},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, WlanClient::kErrorCancelled},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, WlanClient::kErrorTimeout},
      {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, WlanClient::kErrorAccessDenied},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, WlanClient::kErrorGenFailure},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "refused");
    EXPECT_EQ(ResultCodeOf(error), c.result) << g_quark_to_string(c.domain) << " " << c.code;
    // The error belongs to the test, so it is freed on each pass. EXPECT_EQ does not return on a
    // mismatch, which means this line is reached either way.
    g_error_free(error);
  }
}

// Profile documents are neither copied nor moved (they hold a password).
std::unique_ptr<ProfileDocument> Document(const char* auth, const char* cipher, const char* key,
                                          const char* type = "ESS") {
  auto document = std::make_unique<ProfileDocument>();
  // The ampersand would need escaping in an XML profile. Here it must reach the connection's id
  // and SSID unchanged.
  document->name = "Lab & Co";
  document->ssid = "Lab & Co";
  document->connection_type = type;
  document->authentication = auth;
  document->encryption = cipher;
  document->key_material = key;
  return document;
}

std::string Security(NMConnection* connection, const char* property) {
  NMSettingWirelessSecurity* security = nm_connection_get_setting_wireless_security(connection);
  if (security == nullptr) return "<none>";
  gchar* value = nullptr;
  // g_object_get hands back a newly allocated copy of a string property, so it is copied into text
  // and then released with g_free.
  g_object_get(security, property, &value, nullptr);
  std::string text = value == nullptr ? "" : value;
  g_free(value);
  return text;
}

TEST(NmMapping, TemporaryProfileAsConnection) {
  struct Case {
    const char* auth;
    const char* cipher;
    const char* key;
    const char* key_mgmt;
    const char* auth_alg;
    const char* psk;
    const char* wep_key;
  };
  const Case cases[] = {
      {"open", "none", "", "<none>", "<none>", "<none>", "<none>"},
      {"WPA2PSK", "AES", "pa&ss", "wpa-psk", "", "pa&ss", ""},
      {"WPAPSK", "TKIP", "pa&ss", "wpa-psk", "", "pa&ss", ""},
      {"open", "WEP", "abcde", "none", "open", "", "abcde"},
      {"shared", "WEP", "passphrase", "none", "shared", "", "passphrase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + "/" + c.cipher);
    // The temporary document lives until the end of this full expression, long enough for the
    // builder to read it through the reference. The last argument can be 0 because these documents
    // name their authentication themselves.
    SecretConnection connection(BuildTemporaryConnection(*Document(c.auth, c.cipher, c.key),
                                                         WlanClient::kConnectHiddenNetwork, 0));
    // The checks below dereference the connection, so a null result must end the test here.
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(SsidOf(connection.get()), "Lab & Co");
    EXPECT_STREQ(nm_connection_get_id(connection.get()), "Lab & Co");
    EXPECT_FALSE(nm_setting_connection_get_autoconnect(
        nm_connection_get_setting_connection(connection.get())));
    NMSettingWireless* wireless = nm_connection_get_setting_wireless(connection.get());
    EXPECT_STREQ(nm_setting_wireless_get_mode(wireless), NM_SETTING_WIRELESS_MODE_INFRA);
    EXPECT_TRUE(nm_setting_wireless_get_hidden(wireless));
    EXPECT_EQ(Security(connection.get(), NM_SETTING_WIRELESS_SECURITY_KEY_MGMT), c.key_mgmt);
    EXPECT_EQ(Security(connection.get(), NM_SETTING_WIRELESS_SECURITY_AUTH_ALG), c.auth_alg);
    EXPECT_EQ(Security(connection.get(), NM_SETTING_WIRELESS_SECURITY_PSK), c.psk);
    EXPECT_EQ(Security(connection.get(), NM_SETTING_WIRELESS_SECURITY_WEP_KEY0), c.wep_key);
  }

  // The IBSS type selects ad hoc mode, and with no connect flags passed the hidden property is
  // expected to stay off.
  SecretConnection adhoc(BuildTemporaryConnection(*Document("open", "none", "", "IBSS"), 0, 0));
  ASSERT_NE(adhoc, nullptr);
  NMSettingWireless* wireless = nm_connection_get_setting_wireless(adhoc.get());
  EXPECT_STREQ(nm_setting_wireless_get_mode(wireless), NM_SETTING_WIRELESS_MODE_ADHOC);
  EXPECT_FALSE(nm_setting_wireless_get_hidden(wireless));
}

TEST(NmMapping, UnknownAuthenticationFollowsTheAccessPoint) {
  SecretConnection sae(BuildTemporaryConnection(*Document("unknown", "AES", "pw"), 0,
                                                NM_802_11_AP_SEC_KEY_MGMT_SAE));
  ASSERT_NE(sae, nullptr);
  EXPECT_EQ(Security(sae.get(), NM_SETTING_WIRELESS_SECURITY_KEY_MGMT), "sae");
  EXPECT_EQ(Security(sae.get(), NM_SETTING_WIRELESS_SECURITY_PSK), "pw");
  SecretConnection owe(
      BuildTemporaryConnection(*Document("unknown", "AES", ""), 0, NM_802_11_AP_SEC_KEY_MGMT_OWE));
  ASSERT_NE(owe, nullptr);
  EXPECT_EQ(Security(owe.get(), NM_SETTING_WIRELESS_SECURITY_KEY_MGMT), "owe");
  EXPECT_EQ(Security(owe.get(), NM_SETTING_WIRELESS_SECURITY_PSK), "");
}

// A null result is how the builder refuses a document. WPA2 and WPA without the PSK suffix stand
// for enterprise authentication, which a lone key cannot satisfy.
TEST(NmMapping, ProfilesAPasswordCannotJoinAreRefused) {
  EXPECT_EQ(BuildTemporaryConnection(*Document("WPA2", "AES", "pw"), 0, 0), nullptr);
  EXPECT_EQ(BuildTemporaryConnection(*Document("WPA", "TKIP", "pw"), 0, 0), nullptr);
  // Unlike SAE and OWE, an access point that offers only PSK does not settle an unknown
  // authentication.
  EXPECT_EQ(
      BuildTemporaryConnection(*Document("unknown", "AES", "pw"), 0, NM_802_11_AP_SEC_KEY_MGMT_PSK),
      nullptr);
  EXPECT_EQ(BuildTemporaryConnection(*Document("WPA2PSK", "none", "pw"), 0, 0), nullptr);
  auto no_ssid = Document("open", "none", "");
  // The document keeps its name, so this also shows that the name is not used in place of a
  // missing SSID.
  no_ssid->ssid.clear();
  EXPECT_EQ(BuildTemporaryConnection(*no_ssid, 0, 0), nullptr);
}

TEST(NmMapping, SecretsAreWipedInPlace) {
  SecretConnection connection(
      BuildTemporaryConnection(*Document("WPA2PSK", "AES", "hunter22"), 0, 0));
  ASSERT_NE(connection, nullptr);
  NMSettingWirelessSecurity* security =
      nm_connection_get_setting_wireless_security(connection.get());
  // This pointer is borrowed from the setting, not a copy. Reading it after WipeSecrets relies on
  // the buffer being overwritten but not freed, and on the connection staying alive to the end of
  // the test.
  const char* psk = nm_setting_wireless_security_get_psk(security);
  ASSERT_STREQ(psk, "hunter22");
  WipeSecrets(connection.get());
  EXPECT_EQ(psk[0], '\0');
  // "hunter22" has eight characters, so index 7 is the last one. Checking it as well as index 0
  // catches a wipe that only shortens the string by clearing its first byte.
  EXPECT_EQ(psk[7], '\0');
}

}  // namespace
}  // namespace opl
