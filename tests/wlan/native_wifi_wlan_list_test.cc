// The WLAN controller's network list, signal strength and scanning, against a
// scripted wireless service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "native_wifi_wlan_fixture.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using testing::LogCapture;
using Net = testing::FakeWlanService::Network;

// ---- the network list ----

TEST_F(NativeWifiWlanTest, SameSsidOnTwoInterfacesIsListedOnceFromTheFirst) {
  // The first Lab is open and the second secured, so needs_password tells which of the two was
  // kept.
  service.AddInterface("if0", "Card A").networks = {{"Lab"}};
  service.AddInterface("if1", "Card B").networks = {{"Lab", false, "", true, 7, 4}, {"Cafe"}};
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Cafe", "Lab"}));
  ASSERT_NE(Find("Lab"), nullptr);
  EXPECT_FALSE(Find("Lab")->needs_password);
  // An empty password is enough because the open entry is used, and the request goes to the
  // interface that entry came from.
  wlan->Connect("Lab", "");
  ASSERT_EQ(service.connects.size(), 1u);
  EXPECT_EQ(service.connects[0].interface, "if0");
}

TEST_F(NativeWifiWlanTest, HiddenAndUnconnectableEntriesAreLeftOut) {
  // An empty SSID stands for a hidden network.
  Net hidden{""};
  Net not_connectable{"Closed"};
  not_connectable.connectable = 0;
  Net odd_bool{"Odd"};
  // Being nonzero is not enough: an entry with 2 here is left out just like one with 0.
  odd_bool.connectable = 2;
  service.AddInterface("if0", "Card").networks = {hidden, not_connectable, odd_bool, {"Lab"}};
  LogCapture log;
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Lab"}));
  EXPECT_TRUE(log.Contains("Debug: available network: Lab, auth: 1, cipher: 0"));
  // Entries that are left out are not logged as available either.
  EXPECT_FALSE(log.Contains("available network: Closed"));
}

TEST_F(NativeWifiWlanTest, ListIsInByteOrder) {
  // Bytes are compared, not letters: B is 0x42 and comes before a at 0x61, the accented name
  // starts with 0xC3 and comes last, and alpha precedes alpha2 as its prefix.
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
  // The service now lists alpha, Beta, alpha2. Sorted, that is the list already held, so the
  // refresh finds no change.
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
  // Each change acts on entry 1, Lab, or adds an entry. Being connected leaves needs_password set,
  // since there is still no stored profile; storing one clears it.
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
    // Lab starts disconnected, secured and without a profile, so both of its fields have room to
    // change.
    Net lab{"Lab", false, "", true, 7, 4};
    fresh.service.AddInterface("if0", "Card").networks = {{"Cafe"}, lab};
    fresh.Open();
    ASSERT_EQ(fresh.changed, 1);
    c.change(fresh.service.interfaces[0].networks);
    ASSERT_TRUE(fresh.service.DeliverScanComplete());
    EXPECT_EQ(fresh.changed, 2);
    // A second refresh with nothing new must not call back again.
    ASSERT_TRUE(fresh.service.DeliverScanComplete());
    EXPECT_EQ(fresh.changed, 2);
    // The pointer leads into the rig's copy of the list and holds until the next Find.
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
  // The service already calls the network connected, yet the pending request outweighs that until
  // its outcome arrives.
  service.interfaces[0].networks[0].connected = true;
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionStart, "Lab", 0));
  ASSERT_NE(Find("Lab"), nullptr);
  EXPECT_EQ(Find("Lab")->state, Wlan::kConnecting);
  // The completion clears the pending request before the list is read again, so the service's flag
  // now counts.
  ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionComplete, "Lab", 0));
  EXPECT_EQ(Find("Lab")->state, Wlan::kConnected);
  EXPECT_EQ(Find("Cafe")->state, Wlan::kDisconnected);
}

TEST_F(NativeWifiWlanTest, FailingInterfacesAreLoggedAndSkipped) {
  // Listing the networks of Card A fails with 31, and Card B must still be asked.
  service.AddInterface("if0", "Card A").list_error = 31;
  service.AddInterface("if1", "Card B").networks = {{"Lab"}};
  LogCapture log;
  Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Lab"}));
  EXPECT_TRUE(log.Contains("Error: could not get available networks, error 31"));
  EXPECT_TRUE(log.Contains("Debug: getting list of available Wifi networks on interface: Card B"));
  EXPECT_TRUE(log.Contains("Debug: found 2 wlan interfaces, current index 0"));

  // When the interfaces themselves cannot be enumerated, the list is emptied and the earlier Lab
  // is not kept.
  service.enum_error = 1;
  ASSERT_TRUE(service.DeliverScanComplete());
  EXPECT_TRUE(log.Contains("Error: could not enumerate Wlan interfaces, error: 1"));
  EXPECT_TRUE(wlan->GetNetworks().empty());
}

TEST_F(NativeWifiWlanTest, RssiComesFromTheFirstInterfaceThatAnswers) {
  // Card A has no RSSI set, so its query fails with 5023 and the next interface is tried.
  service.AddInterface("if0", "Card A");
  service.AddInterface("if1", "Card B").rssi = -55;
  Open();
  LogCapture log;
  EXPECT_EQ(wlan->GetRssi(), -55);
  EXPECT_EQ(log.Count("Warning:"), 1u);
  EXPECT_TRUE(log.Contains("Warning: failed to query WLAN RSSI for Card A, error: 5023"));
  EXPECT_TRUE(log.Contains("Debug: RSSI of Card B: -55"));
}

TEST_F(NativeWifiWlanTest, AnRssiFailureIsLoggedWhenItStartsNotOnEveryRead) {
  auto& card = service.AddInterface("if0", "Card A");
  Open();
  LogCapture log;
  // Five failed reads give 0 each but a single warning; only the step from answering to failing is
  // logged.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wlan->GetRssi(), 0);
  EXPECT_EQ(log.Count("Warning: failed to query WLAN RSSI for Card A"), 1u);

  card.rssi = -60;  // answers again, then fails again: a new spell is logged
  // A successful read ends the spell, so the failure after it is logged anew and makes the count
  // 2.
  EXPECT_EQ(wlan->GetRssi(), -60);
  card.rssi.reset();
  EXPECT_EQ(wlan->GetRssi(), 0);
  EXPECT_EQ(log.Count("Warning: failed to query WLAN RSSI for Card A"), 2u);
}

TEST_F(NativeWifiWlanTest, ScanStopsAtTheFirstFailureWithoutLogging) {
  service.AddInterface("if0", "Card A").scan_error = 5023;
  service.AddInterface("if1", "Card B");
  Open();
  LogCapture log;
  wlan->Scan();
  // The error on if0 ends the scan, so if1 is not asked.
  EXPECT_EQ(service.scans, (std::vector<std::string>{"if0"}));
  EXPECT_FALSE(log.Contains("Warning:"));
  EXPECT_FALSE(log.Contains("Error:"));

  service.interfaces[0].scan_error = 0;
  wlan->Scan();
  // The first entry is left from the failed scan; the other two are this one.
  EXPECT_EQ(service.scans, (std::vector<std::string>{"if0", "if0", "if1"}));
}

}  // namespace
}  // namespace opl
