// The temporary WLAN profile: the names the profile document uses for the
// platform's numeric values, filling the embedded template, reading a filled
// document back, and the explanation of a refused connection request. Pure
// functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wlan/wlan_client.h"

namespace opl {

inline constexpr const char* kProfileTemplatePath = "res/windows/wlan.xml";

// The template as compiled into the program. Throws std::system_error (ENOENT)
// when it is missing, as the resource store does.
std::string EmbeddedProfileTemplate();

// "open", "shared", "WPA", "WPAPSK", "WPA2", "WPA2PSK" or "unknown".
std::string AuthenticationName(int32_t auth_algorithm);
// "none", "WEP", "TKIP" or "AES".
std::string CipherName(int32_t cipher_algorithm);
// "ESS", "IBSS" or "Any".
std::string ConnectionTypeName(int32_t bss_type);
// Two upper-case hexadecimal digits per SSID byte, no separators.
std::string SsidHex(const WlanClient::Dot11Ssid& ssid);
// &, <, >, " and ' as XML entities; everything else unchanged.
std::string XmlEscape(std::string_view text);

struct ProfileValues {
  std::string name;  // the profile name (the SSID as text)
  WlanClient::Dot11Ssid ssid;
  int32_t bss_type = WlanClient::kBssAny;
  int32_t auth_algorithm = WlanClient::kAuthOpen;
  int32_t cipher_algorithm = WlanClient::kCipherNone;
  std::string key_material;  // the password; may be empty
};

// Fills the seven "%s" placeholders of the template in order. Texts that come
// from outside (name, SSID, key) are escaped, so they cannot add markup. A
// template without exactly seven "%s" and no other "%" is a fatal consistency
// failure: it would make the formatting read arguments that do not exist.
std::string FillProfileTemplate(const std::string& profile_template, const ProfileValues& values);

// What a filled profile document says, read back by the NetworkManager client.
struct ProfileDocument {
  std::string name;
  std::string ssid;  // bytes decoded from the hexadecimal SSID
  std::string connection_type;
  std::string authentication;
  std::string encryption;
  std::string key_material;

  ProfileDocument() = default;
  ProfileDocument(const ProfileDocument&) = delete;
  ProfileDocument& operator=(const ProfileDocument&) = delete;
  ~ProfileDocument();  // wipes the key material
};

// False when the text is not a well-formed profile document with an SSID.
bool ParseProfileDocument(const std::string& document, ProfileDocument* out);

// The explanation appended to "could not request connection to %s: %lu%s".
std::string ExplainConnectRefusal(uint32_t code, const WlanClient::ConnectionParameters& params);

// Overwrites the bytes of a string that held a secret, then empties it.
void WipeString(std::string& text);
void WipeString(std::u16string& text);

}  // namespace opl
