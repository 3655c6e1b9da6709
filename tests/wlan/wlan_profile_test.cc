// The temporary profile's pieces: names of the platform's values, escaping,
// reading a document back, the explanation of a refused request and the
// texts of NetworkManager's state reasons.
#include "wlan/wlan_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/source_file.h"
#include "wlan/nm_reasons.h"

namespace opl {
namespace {

// Fetched through the test support helper instead of EmbeddedProfileTemplate(), which gives the
// first test a second copy to compare with the compiled-in one.
std::string SourceTemplate() { return testing::ReadSourceFile(kProfileTemplatePath); }

// The string's own size becomes the length, so embedded zero bytes count. std::copy checks no
// bounds, so callers must pass no more bytes than ssid.bytes holds.
WlanClient::Dot11Ssid Dot11(const std::string& bytes) {
  WlanClient::Dot11Ssid ssid;
  ssid.length = static_cast<uint32_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), ssid.bytes.begin());
  return ssid;
}

TEST(ProfileTemplate, IsCompiledIntoTheProgram) {
  EXPECT_EQ(EmbeddedProfileTemplate(), SourceTemplate());
}

TEST(ProfileTemplate, HasTheDocumentedShape) {
  const std::string text = SourceTemplate();
  // Exact byte count, final newline included; an edit that changes the template's length must
  // update this number too.
  EXPECT_EQ(text.size(), 852u);
  size_t placeholders = 0;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    // Each percent sign must begin a plain %s, so even an escaped %% fails here. If the sign were
    // the last character, text[at + 1] would be the string's terminating null, which also fails
    // without reading out of bounds.
    EXPECT_EQ(text[at + 1], 's');
    ++placeholders;
  }
  EXPECT_EQ(placeholders, 7u);
  EXPECT_EQ(text.back(), '\n');
}

TEST(ProfileTemplate, NamesForPlatformValues) {
  // Besides the named values, 0, 5, 8 and 9 pin the fallback to "unknown".
  const std::pair<int32_t, const char*> auth[] = {
      {1, "open"}, {2, "shared"},  {3, "WPA"},     {4, "WPAPSK"},  {5, "unknown"},
      {6, "WPA2"}, {7, "WPA2PSK"}, {8, "unknown"}, {9, "unknown"}, {0, "unknown"}};
  for (const auto& [value, name] : auth) EXPECT_EQ(AuthenticationName(value), name) << value;
  // Several values share a name: 1 and 5 both give WEP, while 3, 4, 6 and 256 all give AES.
  const std::pair<int32_t, const char*> cipher[] = {{0, "none"}, {1, "WEP"},  {5, "WEP"},
                                                    {2, "TKIP"}, {3, "AES"},  {4, "AES"},
                                                    {6, "AES"},  {256, "AES"}};
  for (const auto& [value, name] : cipher) EXPECT_EQ(CipherName(value), name) << value;
  EXPECT_EQ(ConnectionTypeName(1), "ESS");
  EXPECT_EQ(ConnectionTypeName(2), "IBSS");
  EXPECT_EQ(ConnectionTypeName(3), "Any");
  EXPECT_EQ(ConnectionTypeName(0), "Any");
}

TEST(ProfileTemplate, HexAndEscaping) {
  EXPECT_EQ(SsidHex(Dot11("Lab")), "4C6162");
  // The explicit length 3 is needed because the constructor would otherwise stop at the leading
  // zero byte. The bytes 00 and 0a also show that each one yields two uppercase digits.
  EXPECT_EQ(SsidHex(Dot11(std::string("\x00\xFF\x0a", 3))), "00FF0A");
  EXPECT_EQ(XmlEscape("a&b<c>d\"e'f\xC3\xA9"), "a&amp;b&lt;c&gt;d&quot;e&apos;f\xC3\xA9");
}

TEST(ProfileTemplate, FilledDocumentReadsBack) {
  ProfileValues values;
  values.name = "Caf\xC3\xA9 <&>";
  values.ssid = Dot11("Caf\xC3\xA9 <&>");
  values.bss_type = WlanClient::kBssIndependent;
  values.auth_algorithm = WlanClient::kAuthWpaPsk;
  values.cipher_algorithm = WlanClient::kCipherTkip;
  // Holds markup characters, both kinds of quote and the sequence ]]>, which XML does not allow
  // literally in text, so the round trip works only if escaping and parsing agree.
  values.key_material = "a&<b>]]>\"'";
  const std::string document = FillProfileTemplate(SourceTemplate(), values);
  ProfileDocument read;
  ASSERT_TRUE(ParseProfileDocument(document, &read));
  EXPECT_EQ(read.name, values.name);
  // The parser returns the decoded bytes, not the hex digits written in the document.
  EXPECT_EQ(read.ssid, "Caf\xC3\xA9 <&>");
  EXPECT_EQ(read.connection_type, "IBSS");
  EXPECT_EQ(read.authentication, "WPAPSK");
  EXPECT_EQ(read.encryption, "TKIP");
  EXPECT_EQ(read.key_material, values.key_material);
}

TEST(ProfileTemplate, MalformedDocumentsAreRefused) {
  ProfileValues values;
  values.name = "Lab";
  values.ssid = Dot11("Lab");
  const std::string good = FillProfileTemplate(SourceTemplate(), values);
  ProfileDocument read;
  // The unmodified document must parse first; otherwise the refusals below would prove nothing
  // about the individual changes.
  ASSERT_TRUE(ParseProfileDocument(good, &read));
  // Changes the first occurrence only. The searched text must exist in the filled document, since
  // a failed find passes npos to replace, which throws std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The hex cases cover an odd digit count (4C616), a non-hex digit (G), an empty element and a
  // missing one. The last two change the root element's name and put a raw < inside the name.
  const std::string bad[] = {
      "",
      good.substr(0, good.size() / 2),
      replaced("<hex>4C6162</hex>", "<hex>4C616</hex>"),
      replaced("<hex>4C6162</hex>", "<hex>4G6162</hex>"),
      replaced("<hex>4C6162</hex>", "<hex></hex>"),
      replaced("<hex>4C6162</hex>", ""),
      replaced("WLANProfile xmlns", "Other xmlns"),
      replaced("<name>Lab</name>", "<name>L<ab</name>"),
  };
  for (const std::string& text : bad) {
    ProfileDocument document;
    EXPECT_FALSE(ParseProfileDocument(text, &document)) << text;
  }
}

TEST(ProfileTemplateDeathTest, TemplateWithOtherConversionsIsFatal) {
  // The first template has seven conversions but ends in %d, the second has only six; both the
  // kind and the number must match. The message is matched as a regular expression against the
  // dying process's stderr.
  EXPECT_DEATH(FillProfileTemplate("%s %s %s %s %s %s %d", ProfileValues{}), "Fatal Error occured");
  EXPECT_DEATH(FillProfileTemplate("%s %s %s %s %s %s", ProfileValues{}), "Fatal Error occured");
}

TEST(RefusalExplanation, ClausesForInvalidParameters) {
  using P = WlanClient::ConnectionParameters;
  // When ssid or profile is false the member keeps its default, which stands for an absent
  // parameter. An empty Dot11Ssid is enough to count as present.
  auto params = [](int32_t mode, bool ssid, bool profile, int32_t bss, uint32_t flags) {
    P p;
    p.mode = mode;
    if (ssid) p.ssid = WlanClient::Dot11Ssid{};
    if (profile) p.profile = u"Lab";
    p.bss_type = bss;
    p.flags = flags;
    return p;
  };
  struct Case {
    uint32_t code;
    P params;
    const char* text;
  };
  // Clauses accumulate after the fixed prefix for code 87: mode 2 without an SSID and with BSS
  // type 3 yields two. Flag value 4 is reported for mode 0 or for BSS type 3, but not for mode 1
  // with type 1. Codes 6 and 1206 give one fixed text, and 5 and 0 give an empty string.
  const Case cases[] = {
      {87, params(0, true, true, 3, 1), " - invalid parameter"},
      {87, params(1, true, true, 3, 1), " - invalid parameter"},
      {87, params(2, false, true, 3, 0),
       " - invalid parameter, wlanConnectionMode and pDot11Ssid, wlanConnectionMode and "
       "dot11BssType"},
      {87, params(3, true, true, 1, 0), " - invalid parameter"},
      {87, params(0, true, false, 3, 0), " - invalid parameter, strProfile"},
      {87, params(4, true, true, 3, 0), " - invalid parameter, wlanConnectionMode = 4"},
      {87, params(5, true, true, 3, 0), " - invalid parameter, wlanConnectionMode = 5"},
      {87, params(1, true, true, 1, 2),
       " - invalid parameter, dot11BssType (dot11_BSS_type_infrastructure) and dwFlags"},
      {87, params(1, true, true, 2, 1),
       " - invalid parameter, dot11BssType (dot11_BSS_type_independent) and dwFlags"},
      {87, params(0, true, true, 1, 4), " - invalid parameter, privacy bit and connection mode"},
      {87, params(1, true, true, 3, 4), " - invalid parameter, privacy bit and connection mode"},
      {87, params(1, true, true, 1, 4), " - invalid parameter"},
      {6, params(0, true, true, 3, 1), " - wlan client handle is invalid"},
      {1206, params(1, true, true, 3, 1), " - bad profile"},
      {5, params(0, true, true, 3, 1), ""},
      {0, params(0, true, true, 3, 1), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExplainConnectRefusal(c.code, c.params), c.text)
        << c.code << " mode " << c.params.mode << " flags " << c.params.flags;
  }
}

TEST(NmReasons, EveryStateReasonHasAText) {
  for (uint32_t reason = 0; reason <= 67; ++reason) {
    // ASSERT rather than EXPECT, because the next line builds a std::string from the pointer,
    // which is undefined for null.
    ASSERT_NE(NmStateReasonText(reason), nullptr) << reason;
    EXPECT_NE(std::string(NmStateReasonText(reason)), "") << reason;
  }
  EXPECT_STREQ(NmStateReasonText(7), "A password or other secret was required but not provided");
  // 68 is the first value past the checked range and must give null, not an empty string.
  EXPECT_EQ(NmStateReasonText(68), nullptr);
  EXPECT_NE(NmStateReasonText(kReasonRequestRefused), nullptr);
}

}  // namespace
}  // namespace opl
