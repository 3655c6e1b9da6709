/*
 * Turns wireless settings into an XML profile document and reads such a document back. On the way
 * out, numeric values become names, outside texts are escaped and everything is formatted into the
 * template. On the way in, GMarkup callbacks share one ParseState: they track the path of open
 * elements and append text to the field that path selects, and the hexadecimal SSID is decoded
 * once parsing has succeeded. The remaining functions word a refused connection request and erase
 * strings that held secrets.
 */
#include "wlan/wlan_profile.h"

#include <glib.h>

#include <cstring>
#include <memory>

#include "util/error.h"
#include "util/glib_ptr.h"
#include "util/resources.h"

namespace opl {

std::string EmbeddedProfileTemplate() {
  const Result<ResourceFileSystem::Bytes> bytes =
      GetResourceFileSystem().Open(kProfileTemplatePath);
  // Must precede the dereference below, since a failed lookup has no bytes to copy.
  OPL_CHECK_MSG(bytes.ok(), "the WLAN profile template is not among the resources");
  return std::string(bytes->first, bytes->second);
}

std::string AuthenticationName(int32_t auth_algorithm) {
  switch (auth_algorithm) {
    case WlanClient::kAuthOpen:
      return "open";
    case WlanClient::kAuthSharedKey:
      return "shared";
    case WlanClient::kAuthWpa:
      return "WPA";
    case WlanClient::kAuthWpaPsk:
      return "WPAPSK";
    case WlanClient::kAuthRsna:
      return "WPA2";
    case WlanClient::kAuthRsnaPsk:
      return "WPA2PSK";
    // WPA-None, WPA3-SAE and OWE also end up here, because only the six algorithms above have a
    // name.
    default:
      return "unknown";
  }
}

std::string CipherName(int32_t cipher_algorithm) {
  switch (cipher_algorithm) {
    case WlanClient::kCipherNone:
      return "none";
    case WlanClient::kCipherWep40:
    case WlanClient::kCipherWep104:
      return "WEP";
    case WlanClient::kCipherTkip:
      return "TKIP";
    // Unlike the authentication names there is no "unknown" here: CCMP and any unlisted value both
    // give "AES".
    default:
      return "AES";
  }
}

std::string ConnectionTypeName(int32_t bss_type) {
  switch (bss_type) {
    case WlanClient::kBssInfrastructure:
      return "ESS";
    case WlanClient::kBssIndependent:
      return "IBSS";
    default:
      return "Any";
  }
}

std::string SsidHex(const WlanClient::Dot11Ssid& ssid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The length field is a plain number that may exceed the array, so it is capped at 32 to keep
  // the loop inside the bytes.
  const size_t length = std::min<size_t>(ssid.length, ssid.bytes.size());
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High half first: byte 0x4F gives '4', then 'F'.
    text.push_back(kDigits[ssid.bytes[i] >> 4]);
    text.push_back(kDigits[ssid.bytes[i] & 0xF]);
  }
  return text;
}

std::string XmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again. The
  // five special characters are ASCII, so multi-byte UTF-8 sequences pass through intact.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

namespace {

// Seven "%s" and no other conversion: the only shape the formatting below may be given.
bool HasSevenStringPlaceholders(const std::string& text) {
  int count = 0;
  // Stepping by two skips the 's' just accepted.
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2)) {
    // Rejects a '%' at the very end, and also "%%" and forms with a width such as "%5s".
    if (at + 1 >= text.size() || text[at + 1] != 's') return false;
    ++count;
  }
  return count == 7;
}

}  // namespace

std::string FillProfileTemplate(const std::string& profile_template, const ProfileValues& values) {
  OPL_CHECK(HasSevenStringPlaceholders(profile_template));
  const std::string raw_ssid(reinterpret_cast<const char*>(values.ssid.bytes.data()),
                             std::min<size_t>(values.ssid.length, values.ssid.bytes.size()));
  const std::string name = XmlEscape(values.name);
  const std::string hex = SsidHex(values.ssid);
  const std::string ssid_text = XmlEscape(raw_ssid);
  const std::string type = ConnectionTypeName(values.bss_type);
  const std::string auth = AuthenticationName(values.auth_algorithm);
  const std::string cipher = CipherName(values.cipher_algorithm);
  std::string key = XmlEscape(values.key_material);
  // The argument order is fixed by the template's placeholders: name, hexadecimal SSID, SSID text,
  // connection type, authentication, encryption, key. All are strings, so a swapped pair would go
  // unnoticed by the placeholder check.
  std::string document =
      StringFormat(profile_template.c_str(), name.c_str(), hex.c_str(), ssid_text.c_str(),
                   type.c_str(), auth.c_str(), cipher.c_str(), key.c_str());
  // Clears the escaped copy of the key. The returned document still contains the key, so wiping
  // that is up to the caller.
  WipeString(key);
  return document;
}

// Runs however the parse ended, so a key read before a later syntax error is erased too.
ProfileDocument::~ProfileDocument() { WipeString(key_material); }

namespace {

// Working data for one parse. The path mirrors the open elements, outermost first; out is borrowed
// from the caller.
struct ParseState {
  std::vector<std::string> path;
  std::string hex;
  bool has_hex = false;
  ProfileDocument* out = nullptr;
};

// Compares the whole path, not just the innermost element, so a "name" nested deeper than directly
// under the root does not overwrite the profile name. Null means the text is ignored.
std::string* TargetOf(ParseState& state) {
  static const std::vector<std::string> kName = {"WLANProfile", "name"};
  static const std::vector<std::string> kHex = {"WLANProfile", "SSIDConfig", "SSID", "hex"};
  static const std::vector<std::string> kType = {"WLANProfile", "connectionType"};
  static const std::vector<std::string> kAuth = {"WLANProfile", "MSM", "security", "authEncryption",
                                                 "authentication"};
  static const std::vector<std::string> kCipher = {"WLANProfile", "MSM", "security",
                                                   "authEncryption", "encryption"};
  static const std::vector<std::string> kKey = {"WLANProfile", "MSM", "security", "sharedKey",
                                                "keyMaterial"};
  if (state.path == kName) return &state.out->name;
  if (state.path == kHex) return &state.hex;
  if (state.path == kType) return &state.out->connection_type;
  if (state.path == kAuth) return &state.out->authentication;
  if (state.path == kCipher) return &state.out->encryption;
  if (state.path == kKey) return &state.out->key_material;
  return nullptr;
}

void OnStartElement(GMarkupParseContext*, const gchar* element, const gchar**, const gchar**,
                    gpointer user_data, GError** error) {
  auto& state = *static_cast<ParseState*>(user_data);
  if (state.path.empty() && strcmp(element, "WLANProfile") != 0) {
    // Setting the error makes GMarkup stop and report failure, so a document with another root is
    // refused at its first element.
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "not a profile");
    return;
  }
  state.path.emplace_back(element);
  if (state.path.size() == 4 && TargetOf(state) == &state.hex) state.has_hex = true;
}

void OnEndElement(GMarkupParseContext*, const gchar*, gpointer user_data, GError**) {
  auto& state = *static_cast<ParseState*>(user_data);
  if (!state.path.empty()) state.path.pop_back();
}

void OnText(GMarkupParseContext*, const gchar* text, gsize length, gpointer user_data, GError**) {
  auto& state = *static_cast<ParseState*>(user_data);
  // Appends because GMarkup may deliver one element's text in several pieces. Entities are already
  // resolved at this point, which undoes XmlEscape.
  if (std::string* target = TargetOf(state)) target->append(text, length);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Text fields are appended to, so the caller should pass a fresh ProfileDocument. After a false
// return some of its fields may already be filled.
bool ParseProfileDocument(const std::string& document, ProfileDocument* out) {
  ParseState state;
  state.out = out;
  GMarkupParser parser = {};
  parser.start_element = OnStartElement;
  parser.end_element = OnEndElement;
  parser.text = OnText;
  const std::unique_ptr<GMarkupParseContext, GDeleter<g_markup_parse_context_free>> context(
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &state, nullptr));
  GErrorSlot error;
  // The end call runs only if the first succeeded, as a context that reported an error must not be
  // used further. It catches documents that stop with elements still open.
  const bool parsed =
      g_markup_parse_context_parse(context.get(), document.data(),
                                   static_cast<gssize>(document.size()), error.out()) &&
      g_markup_parse_context_end_parse(context.get(), error.out());
  if (!parsed || !state.has_hex) return false;

  const std::string& hex = state.hex;
  // Two digits per byte and an SSID of 1 to 32 bytes allow an even count from 2 to 64.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 64) return false;
  out->ssid.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // Digits of either case are accepted: "6b" gives 6 * 16 + 11 = 107, the byte 'k'.
    out->ssid.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The hints for an invalid parameter accumulate: a discovery request without an SSID and with
// kBssAny gets both discovery hints. A code not handled here gives an empty text.
std::string ExplainConnectRefusal(uint32_t code, const WlanClient::ConnectionParameters& params) {
  std::string text;
  if (code == WlanClient::kErrorInvalidParameter) {
    text += " - invalid parameter";
    const bool discovery = params.mode == WlanClient::kModeDiscoverySecure ||
                           params.mode == WlanClient::kModeDiscoveryUnsecure;
    if (discovery && !params.ssid) text += ", wlanConnectionMode and pDot11Ssid";
    if (discovery && params.bss_type == WlanClient::kBssAny) {
      text += ", wlanConnectionMode and dot11BssType";
    }
    if (params.mode == WlanClient::kModeProfile && !params.profile) text += ", strProfile";
    if (params.mode == WlanClient::kModeAuto || params.mode == WlanClient::kModeInvalid) {
      text += ", wlanConnectionMode = ";
      // Only modes 4 and 5 reach this, so a single digit is enough.
      text.push_back(static_cast<char>('0' + params.mode));
    }
    if (params.bss_type == WlanClient::kBssInfrastructure &&
        params.flags == WlanClient::kConnectAdhocJoinOnly) {
      text += ", dot11BssType (dot11_BSS_type_infrastructure) and dwFlags";
    }
    if (params.bss_type == WlanClient::kBssIndependent &&
        params.flags == WlanClient::kConnectHiddenNetwork) {
      text += ", dot11BssType (dot11_BSS_type_independent) and dwFlags";
    }
    // Ignoring the privacy bit is only allowed for a temporary profile on an
    // infrastructure network.
    if (params.flags == WlanClient::kConnectIgnorePrivacyBit &&
        (params.mode != WlanClient::kModeTemporaryProfile ||
         params.bss_type != WlanClient::kBssInfrastructure)) {
      text += ", privacy bit and connection mode";
    }
  } else if (code == WlanClient::kErrorInvalidHandle) {
    text += " - wlan client handle is invalid";
  } else if (code == WlanClient::kErrorBadProfile) {
    text += " - bad profile";
  }
  return text;
}

void WipeString(std::string& text) {
  // A plain memset before clear() could be optimized away as a dead store; explicit_bzero is not.
  // It has to come first, while size() still gives the length.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

void WipeString(std::u16string& text) {
  // The size is in code units, so it is scaled to bytes: 10 characters are 20 bytes.
  if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

}  // namespace opl
