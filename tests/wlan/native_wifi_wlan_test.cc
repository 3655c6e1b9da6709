// The WLAN controller against a scripted wireless service: opening and its
// failures, notifications, the network list, signal strength, scanning,
// connecting and disconnecting. Assertions are on what the toolbar would get
// (list, callbacks, errors), what the service was asked to do, and the log.
#include "wlan/native_wifi_wlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "support/fake_wlan_client.h"
#include "support/log_capture.h"
#include "support/source_file.h"
#include "wlan/wlan_profile.h"

namespace opl {
namespace {

using testing::FakeWlanService;
using testing::LogCapture;
using Net = FakeWlanService::Network;

std::string SourceTemplate() { return testing::ReadSourceFile(kProfileTemplatePath); }

struct Status {
  std::string ssid;
  Error error;
};

// A scripted service and the controller built on it, with the callbacks
// recorded. The fixture is one; table tests build a fresh one per case.
class Rig {
 public:
  Result<std::unique_ptr<Wlan>> Create(NativeWifiWlan::TemplateLoader loader = &SourceTemplate) {
    return NativeWifiWlan::Create(
        service.Client(), [this] { ++changed; },
        [this](const std::string ssid, const Error error) {
          std::lock_guard lock(mutex);
          statuses.push_back(Status{ssid, error});
        },
        std::move(loader));
  }

  // Creates the controller; the test fails when that does not work.
  void Open(NativeWifiWlan::TemplateLoader loader = &SourceTemplate) {
    auto result = Create(std::move(loader));
    ASSERT_TRUE(result.ok()) << ToString(result.error());
    wlan = std::move(result.value());
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Wlan::Network& network : wlan->GetNetworks()) names.push_back(network.ssid);
    return names;
  }

  const Wlan::Network* Find(const std::string& ssid) {
    networks = wlan->GetNetworks();
    for (const Wlan::Network& network : networks) {
      if (network.ssid == ssid) return &network;
    }
    return nullptr;
  }

  std::vector<Status> Statuses() {
    std::lock_guard lock(mutex);
    return statuses;
  }

  size_t CountCalls(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& call : service.Calls()) count += call.rfind(prefix, 0) == 0;
    return count;
  }

  FakeWlanService service;
  std::atomic<int> changed{0};
  std::mutex mutex;
  std::vector<Status> statuses;
  std::vector<Wlan::Network> networks;
  std::unique_ptr<Wlan> wlan;
};

class NativeWifiWlanTest : public ::testing::Test, protected Rig {
 protected:
  void SetUp() override { ASSERT_FALSE(SourceTemplate().empty()) << "template not found"; }
};

// ---- opening ----

struct CreationFailure {
  const char* name;
  uint32_t open_error;
  WlanClient::Handle handle;
  uint32_t register_error;
  Error::Code code;
  const char* text;  // the error's text form
  bool closed;       // the client handle was closed again
};

TEST_F(NativeWifiWlanTest, CreationFailuresGiveTheDocumentedErrors) {
  const CreationFailure cases[] = {
      {"service stopped", WlanClient::kErrorServiceNotActive, 7, 0, Error::kFailedToConnectToWlan,
       "failed to connect to WLAN (failed to connect to WLAN (wlan service is not active))", false},
      {"other open failure", 5, 7, 0, Error::kFailedToConnectToWlan,
       "failed to connect to WLAN (failed to monitor WiFi (failed to open WLAN-client, error: 5))",
       false},
      {"null handle", 0, 0, 0, Error::kFailedToConnectToWlan,
       "failed to connect to WLAN (client_handle is no longer valid)", false},
      {"registration refused", 0, 7, 50, Error::kFailedToMonitorWifi,
       "failed to monitor WiFi (failed to register WLAN notification callback, error: 50)", true},
  };
  for (const CreationFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Rig fresh;
    fresh.service.AddInterface("if0", "Card").networks = {{"Lab"}};
    fresh.service.open_error = c.open_error;
    fresh.service.open_handle = c.handle;
    fresh.service.register_error = c.register_error;
    auto result = fresh.Create();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.code(), c.code);
    EXPECT_EQ(ToString(result.error()), c.text);
    EXPECT_EQ(fresh.changed, 0);
    EXPECT_EQ(fresh.CountCalls("Close"), c.closed ? 1u : 0u);
    EXPECT_EQ(fresh.CountCalls("EnumInterfaces"), 0u);
    EXPECT_FALSE(fresh.service.registered());
  }
}

TEST_F(NativeWifiWlanTest, OpensWithVersionTwoAndRegistersForAcmAndMsm) {
  LogCapture log;
  Open();
  EXPECT_EQ(service.Calls().front(), "Open 2");
  EXPECT_EQ(service.registered_sources, 0x18u);
  EXPECT_TRUE(log.Contains("Debug: initializing Windows implementation of WLAN controller"));
  EXPECT_TRUE(log.Contains("Debug: succesfully opened wlan client with version 2"));
  EXPECT_TRUE(log.Contains("Debug: register WLAN notification callback"));
  EXPECT_TRUE(log.Contains("Debug: notifications are successfully registered"));
}

TEST_F(NativeWifiWlanTest, WithoutInterfacesTheListStaysEmptyAndNothingIsAsked) {
  LogCapture log;
  Open();
  EXPECT_TRUE(wlan->GetNetworks().empty());
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(wlan->GetRssi(), 0);
  wlan->Scan();
  EXPECT_TRUE(service.scans.empty());
  EXPECT_TRUE(service.rssi_queries.empty());
  EXPECT_FALSE(log.Contains("Warning:"));
  EXPECT_FALSE(log.Contains("Error:"));
}

TEST_F(NativeWifiWlanTest, FirstRefreshCallsBackOnceBeforeCreateReturns) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}, {"Cafe"}};
  Open();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cafe", "Lab"}));
}

// ---- notifications ----

TEST_F(NativeWifiWlanTest, ConnectionOutcomesReachTheStatusCallbackOnlyForThePendingSsid) {
  struct Case {
    const char* name;
    uint32_t code;
    const char* ssid;
    uint32_t reason;
    uint32_t size;
    bool reported;
    Error::Code error;
    const char* detail;
  };
  const Case cases[] = {
      {"complete, success", WlanClient::kAcmConnectionComplete, "Lab", 0, 572, true, Error::kOk,
       "reason 0"},
      {"complete, failure", WlanClient::kAcmConnectionComplete, "Lab", 13, 572, true,
       Error::kFailedToConnectToWlan, "reason 13"},
      {"complete, longer payload", WlanClient::kAcmConnectionComplete, "Lab", 0, 600, true,
       Error::kOk, "reason 0"},
      {"attempt failed", WlanClient::kAcmConnectionAttemptFail, "Lab", 7, 572, true,
       Error::kFailedToConnectToWlan, "reason 7"},
      {"another network", WlanClient::kAcmConnectionComplete, "Cafe", 0, 572, false, Error::kOk,
       ""},
      {"short payload", WlanClient::kAcmConnectionComplete, "Lab", 0, 571, false, Error::kOk, ""},
      {"short failure payload", WlanClient::kAcmConnectionAttemptFail, "Lab", 7, 571, false,
       Error::kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig fresh;
    fresh.service.AddInterface("if0", "Card").networks = {{"Lab"}, {"Cafe"}};
    fresh.Open();
    fresh.wlan->Connect("Lab", "");
    ASSERT_TRUE(fresh.Statuses().empty());
    const size_t refreshes = fresh.CountCalls("EnumInterfaces");

    ASSERT_TRUE(fresh.service.DeliverConnection(c.code, c.ssid, c.reason, c.size));

    const bool handled = c.size >= 572;
    EXPECT_EQ(fresh.CountCalls("EnumInterfaces") - refreshes, handled ? 1u : 0u);
    const std::vector<Status> seen = fresh.Statuses();
    ASSERT_EQ(seen.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(seen[0].ssid, "Lab");
      EXPECT_EQ(seen[0].error.code, c.error);
      EXPECT_EQ(seen[0].error.detail, c.detail);
      // The outcome clears the pending request: a second one is not reported.
      ASSERT_TRUE(fresh.service.DeliverConnection(c.code, c.ssid, c.reason, c.size));
      EXPECT_EQ(fresh.Statuses().size(), 1u);
    }
  }
}

TEST_F(NativeWifiWlanTest, ReasonTextFailureKeepsTheCodeWithAnEmptyDetail) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open();
  wlan->Connect("Lab", "");
  service.reason_error = 87;
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionAttemptFail, "Lab", 8));
  const auto seen = Statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(seen[0].error.detail, "");
}

TEST_F(NativeWifiWlanTest, ConnectionStartRefreshesOnlyWithAnExactPayload) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open();
  {
    LogCapture log;
    const size_t before = CountCalls("EnumInterfaces");
    ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionStart, "Lab", 0, 573, "Lab"));
    EXPECT_EQ(CountCalls("EnumInterfaces"), before);
    EXPECT_TRUE(log.Contains("Debug: got notification 9 from ACM"));
    EXPECT_TRUE(log.Contains("Debug: acm_connection_start"));
    EXPECT_FALSE(log.Contains("connecting to"));
  }
  {
    LogCapture log;
    const size_t before = CountCalls("EnumInterfaces");
    ASSERT_TRUE(
        service.DeliverConnection(WlanClient::kAcmConnectionStart, "Lab", 0, 572, "Lab Profile"));
    EXPECT_EQ(CountCalls("EnumInterfaces"), before + 1);
    EXPECT_TRUE(log.Contains("Debug: connecting to Lab, profile Lab Profile"));
    EXPECT_TRUE(log.Contains("Debug: connection to Lab started"));
  }
}

TEST_F(NativeWifiWlanTest, OtherNotificationsAreLoggedOrDropped) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open();
  LogCapture log;
  const size_t before = CountCalls("EnumInterfaces");

  WlanClient::Notification msm;
  msm.source = WlanClient::kSourceMsm;
  msm.code = WlanClient::kAcmScanComplete;
  ASSERT_TRUE(service.Deliver(msm));
  EXPECT_EQ(log.Text(), "");

  WlanClient::Notification fail;
  fail.source = WlanClient::kSourceAcm;
  fail.code = WlanClient::kAcmScanFail;
  ASSERT_TRUE(service.Deliver(fail));
  EXPECT_TRUE(log.Contains("Debug: acm_scan_fail"));

  WlanClient::Notification other = fail;
  other.code = 21;
  ASSERT_TRUE(service.Deliver(other));
  EXPECT_TRUE(log.Contains("Debug: got notification 21 from ACM"));
  EXPECT_EQ(CountCalls("EnumInterfaces"), before);

  ASSERT_TRUE(service.DeliverRaw(nullptr, true));
  EXPECT_TRUE(log.Contains("Error: got notification, but notification data is null"));
  ASSERT_TRUE(service.DeliverRaw(&fail, false));
  EXPECT_TRUE(log.Contains("Error: got notification, but context is null"));

  ASSERT_TRUE(service.DeliverScanComplete());
  EXPECT_TRUE(log.Contains("Debug: acm_scan_complete"));
  EXPECT_EQ(CountCalls("EnumInterfaces"), before + 1);
}

// ---- destruction ----

TEST_F(NativeWifiWlanTest, DestructionUnregistersBeforeClosingAndLogsBoth) {
  service.AddInterface("if0", "Card");
  Open();
  LogCapture log;
  wlan.reset();
  const auto calls = service.Calls();
  const auto unregister = std::find(calls.begin(), calls.end(), "Unregister");
  const auto close = std::find(calls.begin(), calls.end(), "Close");
  ASSERT_NE(unregister, calls.end());
  ASSERT_NE(close, calls.end());
  EXPECT_LT(unregister, close);
  EXPECT_TRUE(log.Contains("Debug: notifications are successfully unregistered"));
  EXPECT_TRUE(log.Contains("Debug: closing Wlan client..."));
  EXPECT_FALSE(service.DeliverScanComplete());
}

TEST_F(NativeWifiWlanTest, FailedUnregisteringStillCloses) {
  service.AddInterface("if0", "Card");
  service.unregister_error = 6;
  Open();
  LogCapture log;
  wlan.reset();
  EXPECT_FALSE(log.Contains("successfully unregistered"));
  EXPECT_TRUE(log.Contains("Debug: closing Wlan client..."));
  EXPECT_EQ(CountCalls("Close"), 1u);
}

TEST_F(NativeWifiWlanTest, DestructionWaitsForANotificationInProgress) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  std::mutex gate;
  std::condition_variable gate_changed;
  bool inside = false;
  bool release = true;  // the first refresh, during Create, passes at once
  std::vector<std::string> order;
  auto result = NativeWifiWlan::Create(
      service.Client(),
      [&] {
        std::unique_lock lock(gate);
        if (release) return;
        inside = true;
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return release; });
        order.push_back("callback done");
      },
      [](const std::string, const Error) {}, &SourceTemplate);
  ASSERT_TRUE(result.ok());
  std::unique_ptr<Wlan> controller = std::move(result.value());
  {
    std::lock_guard lock(gate);
    release = false;
  }
  service.interfaces[0].networks.push_back({"Cafe"});

  std::thread notifier([&] { service.DeliverScanComplete(); });
  {
    std::unique_lock lock(gate);
    gate_changed.wait(lock, [&] { return inside; });
  }
  std::thread destroyer([&] {
    controller.reset();
    std::lock_guard lock(gate);
    order.push_back("destroyed");
  });
  // Let the callback finish only once the destructor is on its way.
  while (CountCalls("Unregister requested") == 0) std::this_thread::yield();
  {
    std::lock_guard lock(gate);
    release = true;
  }
  gate_changed.notify_all();
  notifier.join();
  destroyer.join();
  EXPECT_EQ(order, (std::vector<std::string>{"callback done", "destroyed"}));
  EXPECT_EQ(service.Calls().back(), "Close");
  EXPECT_FALSE(service.registered());
}

// ---- the network list ----

TEST_F(NativeWifiWlanTest, SameSsidOnTwoInterfacesIsListedOnceFromTheFirst) {
  service.AddInterface("if0", "Card A").networks = {{"Lab"}};
  service.AddInterface("if1", "Card B").networks = {{"Lab", false, "", true, 7, 4}, {"Cafe"}};
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cafe", "Lab"}));
  ASSERT_NE(Find("Lab"), nullptr);
  EXPECT_FALSE(Find("Lab")->needs_password);
  wlan->Connect("Lab", "");
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_EQ(service.connects[0].interface, "if0");
}

TEST_F(NativeWifiWlanTest, HiddenAndUnconnectableEntriesAreLeftOut) {
  Net hidden{""};
  Net not_connectable{"Closed"};
  not_connectable.connectable = 0;
  Net odd_bool{"Odd"};
  odd_bool.connectable = 2;
  service.AddInterface("if0", "Card").networks = {hidden, not_connectable, odd_bool, {"Lab"}};
  LogCapture log;
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Lab"}));
  EXPECT_TRUE(log.Contains("Debug: available network: Lab, auth: 1, cipher: 0"));
  EXPECT_FALSE(log.Contains("available network: Closed"));
}

TEST_F(NativeWifiWlanTest, ListIsInByteOrder) {
  service.AddInterface("if0", "Card").networks = {
      {"alpha2"}, {"Beta"}, {"\xC3\xA9t\xC3\xA9"}, {"alpha"}};
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Beta", "alpha", "alpha2", "\xC3\xA9t\xC3\xA9"}));
}

TEST_F(NativeWifiWlanTest, ReorderedPlatformListMakesNoCallback) {
  auto& card = service.AddInterface("if0", "Card");
  card.networks = {{"alpha2"}, {"Beta"}, {"alpha"}};
  Open();
  ASSERT_EQ(changed, 1);
  std::reverse(service.interfaces[0].networks.begin(), service.interfaces[0].networks.end());
  ASSERT_TRUE(service.DeliverScanComplete());
  EXPECT_EQ(changed, 1);
}

TEST_F(NativeWifiWlanTest, EachVisibleChangeMakesOneCallback) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Net>&)> change;
    Wlan::Network expected;  // the changed entry
  };
  const Case cases[] = {
      {"connected flag",
       [](std::vector<Net>& n) { n[1].connected = true; },
       {"Lab", Wlan::kConnected, true}},
      {"profile stored",
       [](std::vector<Net>& n) { n[1].profile = "Lab"; },
       {"Lab", Wlan::kDisconnected, false}},
      {"network appears",
       [](std::vector<Net>& n) { n.push_back({"Zoo"}); },
       {"Zoo", Wlan::kDisconnected, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig fresh;
    Net lab{"Lab", false, "", true, 7, 4};
    fresh.service.AddInterface("if0", "Card").networks = {{"Cafe"}, lab};
    fresh.Open();
    ASSERT_EQ(fresh.changed, 1);
    c.change(fresh.service.interfaces[0].networks);
    ASSERT_TRUE(fresh.service.DeliverScanComplete());
    EXPECT_EQ(fresh.changed, 2);
    ASSERT_TRUE(fresh.service.DeliverScanComplete());
    EXPECT_EQ(fresh.changed, 2);
    const Wlan::Network* changed_entry = fresh.Find(c.expected.ssid);
    ASSERT_NE(changed_entry, nullptr);
    EXPECT_EQ(changed_entry->state, c.expected.state);
    EXPECT_EQ(changed_entry->needs_password, c.expected.needs_password);
  }
}

TEST_F(NativeWifiWlanTest, PendingNetworkShowsConnectingUntilTheOutcome) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}, {"Cafe"}};
  Open();
  wlan->Connect("Lab", "");
  service.interfaces[0].networks[0].connected = true;
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionStart, "Lab", 0));
  ASSERT_NE(Find("Lab"), nullptr);
  EXPECT_EQ(Find("Lab")->state, Wlan::kConnecting);
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Lab", 0));
  EXPECT_EQ(Find("Lab")->state, Wlan::kConnected);
  EXPECT_EQ(Find("Cafe")->state, Wlan::kDisconnected);
}

TEST_F(NativeWifiWlanTest, FailingInterfacesAreLoggedAndSkipped) {
  service.AddInterface("if0", "Card A").list_error = 31;
  service.AddInterface("if1", "Card B").networks = {{"Lab"}};
  LogCapture log;
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Lab"}));
  EXPECT_TRUE(log.Contains("Error: could not get available networks, error 31"));
  EXPECT_TRUE(log.Contains("Debug: getting list of available Wifi networks on interface: Card B"));
  EXPECT_TRUE(log.Contains("Debug: found 2 wlan interfaces, current index 0"));

  service.enum_error = 1;
  ASSERT_TRUE(service.DeliverScanComplete());
  EXPECT_TRUE(log.Contains("Error: could not enumerate Wlan interfaces, error: 1"));
  EXPECT_TRUE(wlan->GetNetworks().empty());
}

TEST_F(NativeWifiWlanTest, RssiComesFromTheFirstInterfaceThatAnswers) {
  service.AddInterface("if0", "Card A");
  service.AddInterface("if1", "Card B").rssi = -55;
  Open();
  LogCapture log;
  EXPECT_EQ(wlan->GetRssi(), -55);
  EXPECT_EQ(log.Count("Warning:"), 1u);
  EXPECT_TRUE(log.Contains("Warning: failed to query WLAN RSSI for Card A, error: 5023"));
  EXPECT_TRUE(log.Contains("Debug: RSSI of Card B: -55"));
}

TEST_F(NativeWifiWlanTest, ScanStopsAtTheFirstFailureWithoutLogging) {
  service.AddInterface("if0", "Card A").scan_error = 5023;
  service.AddInterface("if1", "Card B");
  Open();
  LogCapture log;
  wlan->Scan();
  EXPECT_EQ(service.scans, (std::vector<std::string>{"if0"}));
  EXPECT_FALSE(log.Contains("Warning:"));
  EXPECT_FALSE(log.Contains("Error:"));

  service.interfaces[0].scan_error = 0;
  wlan->Scan();
  EXPECT_EQ(service.scans, (std::vector<std::string>{"if0", "if0", "if1"}));
}

// ---- connecting ----

TEST_F(NativeWifiWlanTest, NetworkOutOfRangeIsReportedAndRefreshes) {
  service.AddInterface("if0", "Card").networks = {{"Cafe"}};
  Open();
  const size_t before = CountCalls("EnumInterfaces");
  wlan->Connect("Lab", "secret");
  const auto seen = Statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ssid, "Lab");
  EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(seen[0].error.detail, "network 'Lab' was not found");
  EXPECT_TRUE(service.connects.empty());
  // One retrieval to look the network up, one refresh after the report.
  EXPECT_EQ(CountCalls("EnumInterfaces"), before + 2);
}

TEST_F(NativeWifiWlanTest, SecuredNetworkWithoutProfileNeedsAPassword) {
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  Open();
  ASSERT_TRUE(Find("Lab")->needs_password);
  wlan->Connect("Lab", "");
  const auto seen = Statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(seen[0].error.detail, "password must be entered for this network");
  EXPECT_TRUE(service.connects.empty());
}

TEST_F(NativeWifiWlanTest, TemporaryProfileIsTheFilledTemplate) {
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  Open();
  LogCapture log;
  wlan->Connect("Lab", "pw");
  ASSERT_EQ(service.connects.size(), 1u);
  const auto& call = service.connects[0];
  EXPECT_EQ(call.params.mode, WlanClient::kModeTemporaryProfile);
  EXPECT_EQ(call.params.bss_type, WlanClient::kBssAny);
  EXPECT_EQ(call.params.flags, WlanClient::kConnectHiddenNetwork);
  ASSERT_TRUE(call.params.ssid.has_value());
  EXPECT_EQ(call.params.ssid->length, 3u);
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
  EXPECT_TRUE(log.Contains("Debug: creating temprary profile for Lab"));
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
    Rig fresh;
    fresh.service.AddInterface("if0", "Card").networks = {c.network};
    fresh.Open();
    fresh.wlan->Connect(c.network.ssid, c.password);
    ASSERT_EQ(fresh.service.connects.size(), 1u);
    ProfileDocument document;
    ASSERT_TRUE(ParseProfileDocument(fresh.service.connects[0].profile, &document));
    EXPECT_EQ(document.connection_type, c.type);
    EXPECT_EQ(document.authentication, c.authentication);
    EXPECT_EQ(document.encryption, c.encryption);
    EXPECT_EQ(document.key_material, c.password);
  }
}

TEST_F(NativeWifiWlanTest, SsidBytesAreWrittenInHexadecimal) {
  service.AddInterface("if0", "Card").networks = {{std::string("\x00\xFF", 2)}};
  Open();
  wlan->Connect(std::string("\x00\xFF", 2), "");
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_NE(service.connects[0].profile.find("<hex>00FF</hex>"), std::string::npos);
}

TEST_F(NativeWifiWlanTest, ProfileThatIsNoUtf8IsSentEmpty) {
  const std::string ssid = "\xFF\xFE";
  service.AddInterface("if0", "Card").networks = {{ssid}};
  Open();
  LogCapture log;
  wlan->Connect(ssid, "");
  ASSERT_EQ(service.connects.size(), 1u);
  ASSERT_TRUE(service.connects[0].params.profile.has_value());
  EXPECT_TRUE(service.connects[0].params.profile->empty());
  EXPECT_TRUE(log.Contains("Error: UTF-8 to UTF-16 conversion (size) failed"));
}

TEST_F(NativeWifiWlanTest, MarkupInPasswordAndSsidStaysText) {
  const std::string ssid = "<b>Lab&\"'";
  const std::string password = "p&ss<w>rd\"'";
  service.AddInterface("if0", "Card").networks = {{ssid, false, "", true, 7, 4}};
  Open();
  wlan->Connect(ssid, password);
  ASSERT_EQ(service.connects.size(), 1u);
  ProfileDocument document;
  ASSERT_TRUE(ParseProfileDocument(service.connects[0].profile, &document));
  EXPECT_EQ(document.name, ssid);
  EXPECT_EQ(document.key_material, password);
  EXPECT_NE(service.connects[0].profile.find("<keyMaterial>p&amp;ss&lt;w&gt;rd&quot;&apos;<"),
            std::string::npos);
}

TEST_F(NativeWifiWlanTest, StoredProfileIsUsedByName) {
  service.AddInterface("if0", "Card").networks = {{"Office", false, "Office Profile", true, 7, 4}};
  Open();
  ASSERT_FALSE(Find("Office")->needs_password);
  LogCapture log;
  wlan->Connect("Office", "ignored-password");
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_EQ(service.connects[0].params.mode, WlanClient::kModeProfile);
  EXPECT_EQ(service.connects[0].profile, "Office Profile");
  EXPECT_TRUE(log.Contains("Debug: profile for Office network: Office Profile"));
  EXPECT_FALSE(log.Contains("temprary"));
  EXPECT_FALSE(log.Contains("incorrect profile name length"));
}

TEST_F(NativeWifiWlanTest, OverlongProfileNameIsLoggedAndUsedAllTheSame) {
  const std::string name(256, 'p');
  service.AddInterface("if0", "Card").networks = {{"Office", false, name}};
  Open();
  LogCapture log;
  wlan->Connect("Office", "");
  EXPECT_TRUE(log.Contains("Error: incorrect profile name length: 257"));
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_EQ(service.connects[0].profile, name);
}

TEST_F(NativeWifiWlanTest, RefusedRequestIsExplainedScansAndCallsBackOnce) {
  struct Case {
    uint32_t error;
    const char* detail;
  };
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
    fresh.service.AddInterface("if1", "Card B");
    fresh.service.connect_error = c.error;
    fresh.Open();
    fresh.wlan->Connect("Lab", "");
    const std::vector<Status> seen = fresh.Statuses();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].error.code, Error::kFailedToConnectToWlan);
    EXPECT_EQ(seen[0].error.detail, c.detail);
    EXPECT_EQ(fresh.service.scans, (std::vector<std::string>{"if0", "if1"}));
  }
}

TEST_F(NativeWifiWlanTest, AcceptedRequestMakesNoCallbackAndNoRefresh) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open();
  const int changes = changed;
  wlan->Connect("Lab", "");
  const auto calls = service.Calls();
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
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Lab", 0));
  EXPECT_TRUE(Statuses().empty());
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Cafe", 0));
  ASSERT_EQ(Statuses().size(), 1u);
  EXPECT_EQ(Statuses()[0].ssid, "Cafe");
}

TEST_F(NativeWifiWlanTest, MissingTemplateEndsTheRequestWithEnoent) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  Open([]() -> std::string {
    throw std::system_error(ENOENT, std::generic_category(), kProfileTemplatePath);
  });
  try {
    wlan->Connect("Lab", "");
    FAIL() << "no exception";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_NE(std::string(error.what()).find(kProfileTemplatePath), std::string::npos);
  }
  EXPECT_TRUE(service.connects.empty());
}

TEST_F(NativeWifiWlanTest, PasswordNeverReachesTheLog) {
  const std::string password = "Sup3r&Secret<pw>";
  service.AddInterface("if0", "Card").networks = {{"Lab", false, "", true, 7, 4}};
  LogCapture log(Logger::Level::kDebug);
  Open();
  wlan->Connect("Lab", password);
  service.connect_error = 1206;
  wlan->Connect("Lab", password);
  ASSERT_EQ(service.connects.size(), 2u);
  EXPECT_NE(service.connects[0].profile.find("Sup3r&amp;Secret&lt;pw&gt;"), std::string::npos);
  const std::string text = log.Text();
  EXPECT_NE(text.find("requested connection to Lab"), std::string::npos);
  EXPECT_EQ(text.find("Sup3r"), std::string::npos);
  for (const Status& status : Statuses())
    EXPECT_EQ(status.error.detail.find("Sup3r"), std::string::npos);
}

TEST_F(NativeWifiWlanTest, ControlCharactersInSsidsAreEscapedInTheLog) {
  const std::string ssid = "Lab\nFatal: forged";
  service.AddInterface("if0", "Card").networks = {{ssid}};
  LogCapture log;
  Open();
  EXPECT_TRUE(log.Contains("available network: Lab\\x0aFatal: forged"));
  EXPECT_FALSE(log.Contains("\nFatal: forged"));
}

// ---- disconnecting ----

TEST_F(NativeWifiWlanTest, DisconnectAsksConnectedInterfacesUntilOneFails) {
  auto& a = service.AddInterface("if0", "Card A");
  a.connected = true;
  a.disconnect_error = 5;
  service.AddInterface("if1", "Card B").connected = true;
  service.AddInterface("if2", "Card C");
  Open();
  LogCapture log;
  wlan->Disconnect();
  EXPECT_EQ(service.disconnects, (std::vector<std::string>{"if0"}));
  EXPECT_TRUE(log.Contains("Debug: disconnecting WiFi on Card A"));
  EXPECT_TRUE(
      log.Contains("Error: cannot disconnect from wifi: could not disconnect WiFi, error: 5"));

  service.interfaces[0].disconnect_error = 0;
  wlan->Disconnect();
  EXPECT_EQ(service.disconnects, (std::vector<std::string>{"if0", "if0", "if1"}));
  EXPECT_TRUE(Statuses().empty());
}

TEST_F(NativeWifiWlanTest, DisconnectWithoutConnectedInterfaceDoesNothing) {
  service.AddInterface("if0", "Card A");
  Open();
  LogCapture log;
  const int changes = changed;
  wlan->Disconnect();
  EXPECT_TRUE(service.disconnects.empty());
  EXPECT_FALSE(log.Contains("Warning:"));
  EXPECT_FALSE(log.Contains("Error:"));
  EXPECT_EQ(changed, changes);
}

}  // namespace
}  // namespace opl
