// The WLAN controller connecting and disconnecting, against a scripted
// wireless service: the requests and profiles the service gets, the outcomes
// reported to the toolbar, and what reaches the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "native_wifi_wlan_fixture.h"
#include "support/log_capture.h"
#include "support/recording_journal.h"

namespace opl {
namespace {

using testing::LogCapture;
using Net = testing::FakeWlanService::Network;

// ---- connecting ----

TEST_F(NativeWifiWlanTest, NetworkOutOfRangeIsReportedAndRefreshes) {
  // The service only knows Cafe, so the lookup of Lab has to fail.
  service.AddInterface("if0", "Card").networks = {{"Cafe"}};
  Open();
  // Opening retrieves the list too, so the count is taken after it and only the difference is
  // checked.
  const size_t before = CountCalls("EnumInterfaces");
  wlan->Connect("Lab", "secret");
  const auto seen = Statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ssid, "Lab");
  EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(seen[0].error.detail, "network 'Lab' was not found");
  // The failure is found in the lookup, before the service is asked to connect.
  EXPECT_TRUE(service.connects.empty());
  // One retrieval to look the network up, one refresh after the report.
  EXPECT_EQ(CountCalls("EnumInterfaces"), before + 2);
}

TEST_F(NativeWifiWlanTest, SecuredNetworkWithoutProfileNeedsAPassword) {
  // The network is secured and has an empty profile name, which together make it need a password.
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  Open();
  // Checked first, because the refusal below is only meaningful for a network listed as needing a
  // password.
  ASSERT_TRUE(Find("Lab")->needs_password);
  wlan->Connect("Lab", "");
  const auto seen = Statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(seen[0].error.detail, "password must be entered for this network");
  // An empty password is turned down by the controller itself; no request goes out.
  EXPECT_TRUE(service.connects.empty());
}

TEST_F(NativeWifiWlanTest, TemporaryProfileIsTheFilledTemplate) {
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  Open();
  // The capture starts after Open, so it holds only what the request logs.
  LogCapture log;
  wlan->Connect("Lab", "pw");
  ASSERT_EQ(service.connects.size(), 1u);
  const auto& call = service.connects[0];
  EXPECT_EQ(call.params.mode, WlanClient::kModeTemporaryProfile);
  EXPECT_EQ(call.params.bss_type, WlanClient::kBssAny);
  EXPECT_EQ(call.params.flags, WlanClient::kConnectHiddenNetwork);
  // The SSID is passed beside the profile as well, with its length in bytes: 3 for Lab.
  ASSERT_TRUE(call.params.ssid.has_value());
  EXPECT_EQ(call.params.ssid->length, 3u);
  // The whole text is compared, so any edit of the template shows up here. The hex element is the
  // SSID byte by byte: L is 4C, a is 61, b is 62. The same SSID fills both name elements, and the
  // network's 7 and 4 become WPA2PSK and AES.
  EXPECT_EQ(call.profile,
            "<?xml version=\"1.0\"?>\n"
            "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\n"
            "  <name>Lab</name>\n"
            "  <SSIDConfig>\n"
            "    <SSID>\n"
            "      <hex>4C6162</hex>\n"
            "      <name>Lab</name>\n"
            "    </SSID>\n"
            "  </SSIDConfig>\n"
            "  <connectionType>ESS</connectionType>\n"
            "  <connectionMode>manual</connectionMode>\n"
            "  <autoSwitch>false</autoSwitch>\n"
            "  <MSM>\n"
            "    <security>\n"
            "      <authEncryption>\n"
            "        <authentication>WPA2PSK</authentication>\n"
            "        <encryption>AES</encryption>\n"
            "        <useOneX>false</useOneX>\n"
            "      </authEncryption>\n"
            "      <sharedKey>\n"
            "        <keyType>passPhrase</keyType>\n"
            "        <protected>false</protected>\n"
            "        <keyMaterial>pw</keyMaterial>\n"
            "      </sharedKey>\n"
            "    </security>\n"
            "  </MSM>\n"
            "  <MacRandomization "
            "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v3\">\n"
            "    <enableRandomization>false</enableRandomization>\n"
            "  </MacRandomization>\n"
            "</WLANProfile>\n");
  EXPECT_TRUE(log.Contains("Info: requested connection to Lab"));
  // Log text is matched letter for letter. StoredProfileIsUsedByName checks that this same
  // spelling is absent, so a change to the message must be made in both tests or that check stops
  // meaning anything.
  EXPECT_TRUE(log.Contains("Debug: creating temprary profile for Lab"));
  // An accepted request is no outcome yet; that comes later with a notification.
  EXPECT_TRUE(Statuses().empty());
}

TEST_F(NativeWifiWlanTest, ProfileNamesTheNetworksSecurity) {
  struct Case {
    Net network;
    const char* password;
    const char* type;
    const char* authentication;
    const char* encryption;
  };
  // The last number of a network is its BSS type: left out it gives ESS, 2 gives IBSS and 3 gives
  // Any. Authentication 5 has no name in the profile, so it is written as unknown and the request
  // is still made.
  const Case cases[] = {
      {{"Open", false, "", false, WlanClient::kAuthOpen, WlanClient::kCipherNone},
       "",
       "ESS",
       "open",
       "none"},
      {{"Wpa2", false, "", true, WlanClient::kAuthRsnaPsk, WlanClient::kCipherCcmp},
       "pw",
       "ESS",
       "WPA2PSK",
       "AES"},
      {{"Five", false, "", true, 5, WlanClient::kCipherTkip}, "pw", "ESS", "unknown", "TKIP"},
      {{"Wep", false, "", true, WlanClient::kAuthSharedKey, WlanClient::kCipherWep104, 2},
       "pw",
       "IBSS",
       "shared",
       "WEP"},
      {{"Wpa", false, "", true, WlanClient::kAuthWpaPsk, WlanClient::kCipherTkip, 3},
       "pw",
       "Any",
       "WPAPSK",
       "TKIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network.ssid);
    // A fresh service and controller for each row, so that connects holds this row's request
    // alone.
    Rig fresh;
    fresh.service.AddInterface("if0", "Card").networks = {c.network};
    fresh.Open();
    fresh.wlan->Connect(c.network.ssid, c.password);
    ASSERT_EQ(fresh.service.connects.size(), 1u);
    ProfileDocument document;
    // The profile is parsed here, not compared as text, so these rows don't depend on the
    // template's layout.
    ASSERT_TRUE(ParseProfileDocument(fresh.service.connects[0].profile, &document));
    EXPECT_EQ(document.connection_type, c.type);
    EXPECT_EQ(document.authentication, c.authentication);
    EXPECT_EQ(document.encryption, c.encryption);
    // For the open network this means that the key material is read back as empty.
    EXPECT_EQ(document.key_material, c.password);
  }
}

TEST_F(NativeWifiWlanTest, SsidBytesAreWrittenInHexadecimal) {
  // The length is given because a string built from the bare literal would end at the zero byte
  // and be empty.
  service.AddInterface("if0", "Card").networks = {{std::string("\x00\xFF", 2)}};
  Open();
  wlan->Connect(std::string("\x00\xFF", 2), "");
  ASSERT_EQ(service.connects.size(), 1u);
  // Each byte takes two digits, leading zero included: 0x00 is written 00 and 0xFF is written FF.
  EXPECT_NE(service.connects[0].profile.find("<hex>00FF</hex>"), std::string::npos);
}

TEST_F(NativeWifiWlanTest, ProfileThatIsNoUtf8IsSentEmpty) {
  // Neither 0xFF nor 0xFE can occur in UTF-8, so a profile naming this network cannot be
  // converted.
  const std::string ssid = "\xFF\xFE";
  service.AddInterface("if0", "Card").networks = {{ssid}};
  Open();
  LogCapture log;
  wlan->Connect(ssid, "");
  ASSERT_EQ(service.connects.size(), 1u);
  // The failed conversion does not stop the request: a profile is present in it, but with no text.
  ASSERT_TRUE(service.connects[0].params.profile.has_value());
  EXPECT_TRUE(service.connects[0].params.profile->empty());
  EXPECT_TRUE(log.Contains("Error: UTF-8 to UTF-16 conversion (size) failed"));
}

TEST_F(NativeWifiWlanTest, MarkupInPasswordAndSsidStaysText) {
  // Between them the two strings hold all five characters that XML has named entities for.
  const std::string ssid = "<b>Lab&\"'";
  const std::string password = "p&ss<w>rd\"'";
  service.AddInterface("if0", "Card").networks = {{ssid, false, "", true, 7, 4}};
  Open();
  wlan->Connect(ssid, password);
  ASSERT_EQ(service.connects.size(), 1u);
  ProfileDocument document;
  // Reading the profile back shows that the values survive whole and that no markup in them became
  // an element.
  ASSERT_TRUE(ParseProfileDocument(service.connects[0].profile, &document));
  EXPECT_EQ(document.name, ssid);
  EXPECT_EQ(document.key_material, password);
  // The written form is checked as well. The last < opens the closing tag, so the match also shows
  // that nothing follows the password.
  EXPECT_NE(service.connects[0].profile.find("<keyMaterial>p&amp;ss&lt;w&gt;rd&quot;&apos;<"),
            std::string::npos);
}

TEST_F(NativeWifiWlanTest, StoredProfileIsUsedByName) {
  // The same security as in the password tests, but with a stored profile, and that alone removes
  // the need for a password.
  service.AddInterface("if0", "Card").networks = {{"Office", false, "Office Profile", true, 7, 4}};
  Open();
  ASSERT_FALSE(Find("Office")->needs_password);
  LogCapture log;
  wlan->Connect("Office", "ignored-password");
  ASSERT_EQ(service.connects.size(), 1u);
  // In this mode the profile text of the request is the stored profile's name, not a document, and
  // the password given is not used.
  EXPECT_EQ(service.connects[0].params.mode, WlanClient::kModeProfile);
  EXPECT_EQ(service.connects[0].profile, "Office Profile");
  EXPECT_TRUE(log.Contains("Debug: profile for Office network: Office Profile"));
  EXPECT_FALSE(log.Contains("temprary"));
  EXPECT_FALSE(log.Contains("incorrect profile name length"));
}

TEST_F(NativeWifiWlanTest, OverlongProfileNameIsLoggedAndUsedAllTheSame) {
  // The logged length is one more than the name's: 256 characters are reported as 257.
  const std::string name(256, 'p');
  service.AddInterface("if0", "Card").networks = {{"Office", false, name}};
  Open();
  LogCapture log;
  wlan->Connect("Office", "");
  EXPECT_TRUE(log.Contains("Error: incorrect profile name length: 257"));
  // The error is only logged. The request still goes out, with the name uncut.
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_EQ(service.connects[0].profile, name);
}

TEST_F(NativeWifiWlanTest, RefusedRequestIsExplainedScansAndCallsBackOnce) {
  struct Case {
    uint32_t error;
    const char* detail;
  };
  // The first three codes have an explanation that is added after the number. 5 has none, so its
  // text ends with the number.
  const Case cases[] = {
      {87, "could not request connection to Lab: 87 - invalid parameter"},
      {6, "could not request connection to Lab: 6 - wlan client handle is invalid"},
      {1206, "could not request connection to Lab: 1206 - bad profile"},
      {5, "could not request connection to Lab: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Rig fresh;
    fresh.service.AddInterface("if0", "Card A").networks = {{"Lab"}};
    // The second card has no networks and takes no part in the request; it is there to show that
    // the scan covers more than the card that refused.
    fresh.service.AddInterface("if1", "Card B");
    fresh.service.connect_error = c.error;
    fresh.Open();
    fresh.wlan->Connect("Lab", "");
    const std::vector<Status> seen = fresh.Statuses();
    // The refusal is reported from within Connect, without any notification, and just once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
    EXPECT_EQ(seen[0].error.detail, c.detail);
    // The scan follows the order of the interfaces.
    EXPECT_EQ(fresh.service.scans, (std::vector<std::string>{"if0", "if1"}));
  }
}

TEST_F(NativeWifiWlanTest, AcceptedRequestMakesNoCallbackAndNoRefresh) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open();
  // The first refresh has already called back, so the counter is compared with its value from
  // here.
  const int changes = changed;
  wlan->Connect("Lab", "");
  const auto calls = service.Calls();
  // The connect request is the last call the service saw, so nothing was retrieved after it.
  ASSERT_EQ(calls.back(), "Connect if0");
  // The lookup is the only retrieval.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnumInterfaces"), 2);
  EXPECT_TRUE(Statuses().empty());
  EXPECT_EQ(changed, changes);
}

TEST_F(NativeWifiWlanTest, NewRequestReplacesThePendingOne) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}, {"Cafe"}};
  Open();
  wlan->Connect("Lab", "");
  wlan->Connect("Cafe", "");
  // Lab is no longer the pending network, so its completion is delivered but not reported. One
  // pending request is kept, and the second Connect overwrote it.
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Lab", 0));
  EXPECT_TRUE(Statuses().empty());
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Cafe", 0));
  ASSERT_EQ(Statuses().size(), 1u);
  EXPECT_EQ(Statuses()[0].ssid, "Cafe");
}

TEST_F(NativeWifiWlanTest, MissingTemplateEndsTheRequestWithEnoent) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  // Open succeeds with a loader that throws, so the template is read when a profile is needed and
  // not when the controller is created.
  Open([]() -> std::string {
    throw std::system_error(ENOENT, std::generic_category(), kProfileTemplatePath);
  });
  try {
    wlan->Connect("Lab", "");
    // Reached only if Connect returns normally, which would hide the missing template.
    FAIL() << "no exception";
  } catch (const std::system_error& error) {
    // The loader's exception passes through Connect with its code intact, and its message still
    // names the path.
    EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_NE(std::string(error.what()).find(kProfileTemplatePath), std::string::npos);
  }
  EXPECT_TRUE(service.connects.empty());
}

TEST_F(NativeWifiWlanTest, PasswordNeverReachesTheLog) {
  // The markup characters come after Sup3r, so a search for that part finds the password both as
  // typed and as escaped in the profile.
  const std::string password = "Sup3r&Secret<pw>";
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  // The debug level is set so that the detailed lines, such as those about the profile, are
  // searched too.
  LogCapture log(Logger::Level::kDebug);
  // Refused entries, so that stderr gets every line as well.
  testing::AttachRecordingJournal journal(false);
  Open();
  wlan->Connect("Lab", password);
  // The second request is refused, which takes the password through the error path and the status
  // callback as well.
  service.connect_error = 1206;
  wlan->Connect("Lab", password);
  ASSERT_EQ(service.connects.size(), 2u);
  // Shows that the password really was in the request, so its absence from the log says something.
  EXPECT_NE(service.connects[0].profile.find("Sup3r&amp;Secret&lt;pw&gt;"), std::string::npos);
  const std::string text = log.Text();
  // Likewise the log must have caught the request, or the search after this would pass on empty
  // text.
  EXPECT_NE(text.find("requested connection to Lab"), std::string::npos);
  EXPECT_EQ(text.find("Sup3r"), std::string::npos);
  for (const Status& status : Statuses())
    EXPECT_EQ(status.error.detail.find("Sup3r"), std::string::npos);
  const auto entries = journal.entries();
  // Without entries the loop below would check nothing and pass.
  EXPECT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    // Each field of an entry is searched, not only its message, and a failure prints the field's
    // name.
    for (const auto& [name, value] : entry)
      EXPECT_EQ(value.find("Sup3r"), std::string::npos) << name;
  }
}

TEST_F(NativeWifiWlanTest, ControlCharactersInSsidsAreEscapedInTheLog) {
  const std::string ssid = "Lab\nFatal: forged";
  service.AddInterface("if0", "Card").networks = {{ssid}};
  // The capture must start before Open, because the first refresh logs the networks it finds.
  LogCapture log;
  Open();
  EXPECT_TRUE(log.Contains("available network: Lab\\x0aFatal: forged"));
  // A raw line break would let a network's name start a log line of its own that looks like a
  // fatal error.
  EXPECT_FALSE(log.Contains("\nFatal: forged"));
}

// ---- disconnecting ----

TEST_F(NativeWifiWlanTest, DisconnectAsksConnectedInterfacesUntilOneFails) {
  auto& a = service.AddInterface("if0", "Card A");
  a.connected = true;
  a.disconnect_error = 5;
  service.AddInterface("if1", "Card B").connected = true;
  // Card C is not connected, so neither round below asks it.
  service.AddInterface("if2", "Card C");
  Open();
  LogCapture log;
  wlan->Disconnect();
  // The error from Card A ends the round, and Card B, though connected, is not reached.
  EXPECT_EQ(service.disconnects, (std::vector<std::string>{"if0"}));
  EXPECT_TRUE(log.Contains("Debug: disconnecting WiFi on Card A"));
  EXPECT_TRUE(
      log.Contains("Error: cannot disconnect from wifi: could not disconnect WiFi, error: 5"));

  service.interfaces[0].disconnect_error = 0;
  wlan->Disconnect();
  // The list runs on from the first call: if0 from the failed round, then if0 and if1 from this
  // one.
  EXPECT_EQ(service.disconnects, (std::vector<std::string>{"if0", "if0", "if1"}));
  // Neither the failure nor the success of disconnecting goes to the status callback.
  EXPECT_TRUE(Statuses().empty());
}

TEST_F(NativeWifiWlanTest, DisconnectWithoutConnectedInterfaceDoesNothing) {
  service.AddInterface("if0", "Card A");
  Open();
  LogCapture log;
  // Taken after Open, whose first refresh has already counted.
  const int changes = changed;
  wlan->Disconnect();
  EXPECT_TRUE(service.disconnects.empty());
  // Having nothing to disconnect is not treated as a failure.
  EXPECT_FALSE(log.Contains("Warning:"));
  EXPECT_FALSE(log.Contains("Error:"));
  EXPECT_EQ(changed, changes);
}

}  // namespace
}  // namespace opl
