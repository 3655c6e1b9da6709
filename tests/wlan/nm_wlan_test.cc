// The WLAN controller on its real NetworkManager client, against
// NetworkManager played by python3-dbusmock (tests/support/nm_template.py) on
// a private system bus. Assertions are on what the toolbar gets (list,
// callbacks, outcomes) and on what NetworkManager was asked for and now holds.
// The controller is composed as Wlan::Create composes it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "support/dbus_mock.h"
#include "support/log_capture.h"
#include "support/source_file.h"
#include "wlan/native_wifi_wlan.h"
#include "wlan/nm_wlan_client.h"
#include "wlan/wlan_profile.h"

namespace opl {
namespace {

using testing::DbusMock;
using testing::LogCapture;
using testing::SourcePath;
using testing::UnquoteFirst;

constexpr char kSettings[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kManager[] = "/org/freedesktop/NetworkManager";
constexpr char kManagerIface[] = "org.freedesktop.NetworkManager";
// The device state handed to the mock when a device is added. It is NetworkManager's number and
// unrelated to Wlan::kDisconnected, which the tests compare list entries with.
constexpr uint32_t kDisconnected = 30;
// Security bits given to the mock's access points. They can be combined with OR: kWpa2Psk |
// kPairTkip is 0x104, which AddAccessPoint writes as decimal 260.
constexpr uint32_t kWpa2Psk = 0x100;
constexpr uint32_t kEnterprise = 0x200;
constexpr uint32_t kSae = 0x400;
constexpr uint32_t kPairTkip = 0x4;

// The search resumes one character after each hit, so overlapping matches would count separately.
// The tests count "/Settings/", which occurs once in each connection's object path.
size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// One entry for each outcome callback, kept in order of arrival.
struct Status {
  std::string ssid;
  Error error;
};

// Each test first builds the mock's devices and access points, then calls Open, and afterwards
// judges the callbacks' record. That record (changed, snapshots, statuses) is written under the
// mutex, and each write signals the condition variable WaitFor sleeps on.
class NmWlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbusMock::Options options;
    options.template_name = SourcePath("tests/support/nm_template.py");
    options.bus_name = "org.freedesktop.NetworkManager";
    options.main_path = "/org/freedesktop";
    auto started = DbusMock::Start(options);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use nm
    // without checking it.
    ASSERT_TRUE(started.ok()) << ToString(started.error());
    nm = std::move(started.value());
  }

  // The controller goes first, while the bus its client talks to still exists. Resetting it here
  // also matters because the mutex and the records are declared after wlan: default destruction
  // would remove them first, leaving the callbacks with dead members.
  void TearDown() override {
    wlan.reset();
    nm.reset();
  }

  // The arguments are a tuple in GVariant text form, so a single argument needs a trailing comma,
  // as in "('path',)". A failed call is recorded without stopping the test and yields an empty
  // string.
  std::string Mock(const std::string& method, const std::string& arguments) {
    auto reply = nm->CallMock(method, arguments);
    EXPECT_TRUE(reply.ok()) << method << ": " << ToString(reply.error());
    return reply.ok() ? UnquoteFirst(reply.value()) : std::string();
  }

  std::string AddDevice(const std::string& name) {
    return Mock("AddWiFiDevice",
                "('" + name + "', '" + name + "', " + std::to_string(kDisconnected) + ")");
  }

  // Strength also supplies the last byte of the hardware address: 70 gives "80", so access points
  // of equal strength share an address. Values up to 89 keep it at two digits. The strings are
  // pasted into quoted GVariant text without escaping and must not contain a single quote or
  // backslash.
  std::string AddAccessPoint(const std::string& device, const std::string& name,
                             const std::string& ssid, int strength, uint32_t security) {
    return Mock("AddAccessPoint", "('" + device + "', '" + name + "', '" + ssid +
                                      "', '00:11:22:33:44:" + std::to_string(10 + strength) +
                                      "', uint32 2, uint32 2437, uint32 54000, byte " +
                                      std::to_string(strength) + ", uint32 " +
                                      std::to_string(security) + ")");
  }

  void Open() {
    auto created = NativeWifiWlan::Create(
        std::make_unique<NmWlanClient>(),
        [this] {
          // The snapshot is taken with the mutex held, from inside the controller's own callback,
          // so GetNetworks has to be callable there. During Create the pointer is still null, and
          // a callback at that stage records an empty list.
          std::lock_guard lock(mutex);
          ++changed;
          snapshots.push_back(wlan_for_snapshots ? wlan_for_snapshots->GetNetworks()
                                                 : std::vector<Wlan::Network>());
          updated.notify_all();
        },
        [this](const std::string ssid, const Error error) {
          std::lock_guard lock(mutex);
          statuses.push_back(Status{ssid, error});
          updated.notify_all();
        },
        &EmbeddedProfileTemplate);
    // ASSERT_TRUE only leaves Open, not the calling test.
    ASSERT_TRUE(created.ok()) << ToString(created.error());
    wlan = std::move(created.value());
    // Callbacks may already be running once Create has returned, so the pointer is published under
    // the mutex they read it with.
    std::lock_guard lock(mutex);
    wlan_for_snapshots = wlan.get();
  }

  // Waits (generously) for a condition on the callbacks' record or on NetworkManager.
  bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock lock(mutex);
    // The condition runs with the mutex held: it may read the records directly but must not lock
    // the mutex itself. It is tested before the deadline, so a condition that has just come true
    // still counts.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waiting releases the mutex so that callbacks can add their records. The short timeout is
      // needed for conditions no callback announces, such as a connection vanishing from
      // NetworkManager's settings.
      updated.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

  // Returns -1 for an SSID that is not listed, so a wait for a state keeps polling while the
  // network is absent.
  int32_t StateOf(const std::string& ssid) {
    for (const Wlan::Network& network : wlan->GetNetworks()) {
      if (network.ssid == ssid) return network.state;
    }
    return -1;
  }

  std::string SettingsConnections() {
    auto reply = nm->GetProperty(kSettings, kSettingsIface, "Connections");
    return reply.ok() ? reply.value() : std::string();
  }

  std::unique_ptr<DbusMock> nm;
  std::unique_ptr<Wlan> wlan;
  // A plain view of wlan for the changed callback, read and written under the mutex. It is
  // separate from wlan because the callback can run before Open has stored the controller.
  Wlan* wlan_for_snapshots = nullptr;
  std::mutex mutex;
  std::condition_variable updated;
  int changed = 0;
  std::vector<std::vector<Wlan::Network>> snapshots;
  std::vector<Status> statuses;
};

TEST_F(NmWlanTest, WithoutNetworkManagerCreationFailsLikeAStoppedService) {
  nm->StopService();
  // Here the bus answers but nobody owns the NetworkManager name. The second half takes the bus
  // away as well, and both must give the same message.
  auto on_bus = Wlan::Create([] {}, [](const std::string, const Error) {});
  ASSERT_FALSE(on_bus.ok());
  EXPECT_EQ(on_bus.code(), Error::kFailedToConnectToWlan);
  EXPECT_EQ(ToString(on_bus.error()), "failed to connect to WLAN (wlan service is not active)");

  // The final 1 replaces an address that is already set, so the next client finds no bus at all.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/opl-no-bus", 1);
  auto no_bus = Wlan::Create([] {}, [](const std::string, const Error) {});
  ASSERT_FALSE(no_bus.ok());
  EXPECT_EQ(ToString(no_bus.error()), "failed to connect to WLAN (wlan service is not active)");
}

// Eight access points become six entries: the two named Lab merge into one and the one with an
// empty SSID is dropped. The entries come sorted by SSID, not in the order they were added.
TEST_F(NmWlanTest, ListsOneEntryPerNetworkWithItsPasswordNeed) {
  const std::string device = AddDevice("wlan0");
  AddAccessPoint(device, "lab1", "Lab", 70, 0);
  AddAccessPoint(device, "lab2", "Lab", 40, kWpa2Psk);
  AddAccessPoint(device, "secure", "Secure", 50, kWpa2Psk);
  AddAccessPoint(device, "office", "Office", 60, kWpa2Psk);
  AddAccessPoint(device, "hidden", "", 80, 0);
  AddAccessPoint(device, "wpa3", "Wpa3", 20, kSae);
  AddAccessPoint(device, "tkip", "Tkip", 20, kWpa2Psk | kPairTkip);
  AddAccessPoint(device, "corp", "Corp", 20, kEnterprise);
  Mock("AddSavedConnection", "('Office Profile', 'Office', 'officepw')");
  // The capture has to start before Open, because the lines checked below are logged while the
  // controller builds its first list.
  LogCapture log;
  Open();
  const auto networks = wlan->GetNetworks();
  ASSERT_EQ(networks.size(), 6u);
  EXPECT_EQ(networks[0].ssid, "Corp");
  EXPECT_TRUE(networks[0].needs_password);
  EXPECT_EQ(networks[1].ssid, "Lab");
  EXPECT_FALSE(networks[1].needs_password);  // described by its strongest access point
  EXPECT_EQ(networks[2].ssid, "Office");
  // Office has the same security flags as Secure. Only the saved connection for its SSID removes
  // the need for a password.
  EXPECT_FALSE(networks[2].needs_password);
  EXPECT_EQ(networks[3].ssid, "Secure");
  EXPECT_TRUE(networks[3].needs_password);
  for (const auto& network : networks) EXPECT_EQ(network.state, Wlan::kDisconnected);
  // Creation reports the whole list once, not once for each access point.
  EXPECT_EQ(changed, 1);
  // Security flags as authentication and cipher values.
  EXPECT_TRUE(log.Contains("Debug: available network: Secure, auth: 7, cipher: 4"));
  EXPECT_TRUE(log.Contains("Debug: available network: Lab, auth: 1, cipher: 0"));
  EXPECT_TRUE(log.Contains("Debug: available network: Wpa3, auth: 9, cipher: 4"));
  // Compared with Secure, only kPairTkip was added: the authentication stays 7 and the cipher
  // changes from 4 to 2.
  EXPECT_TRUE(log.Contains("Debug: available network: Tkip, auth: 7, cipher: 2"));
  EXPECT_TRUE(log.Contains("Debug: available network: Corp, auth: 6, cipher: 4"));
  EXPECT_TRUE(log.Contains("Debug: getting list of available Wifi networks on interface: wlan0"));
  // Not connected: no signal to report.
  EXPECT_EQ(wlan->GetRssi(), 0);
}

TEST_F(NmWlanTest, JoinsAnOpenNetwork) {
  const std::string device = AddDevice("wlan0");
  const std::string ap = AddAccessPoint(device, "lab", "Lab", 70, 0);
  AddAccessPoint(device, "cafe", "Cafe", 30, 0);
  Open();
  wlan->Connect("Lab", "");
  ASSERT_TRUE(WaitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].ssid, "Lab");
  EXPECT_EQ(statuses[0].error.code, Error::kOk);
  // The outcome and the list are separate reports, so the connected state gets its own wait.
  ASSERT_TRUE(WaitFor([&] { return StateOf("Lab") == Wlan::kConnected; }));
  EXPECT_EQ(StateOf("Cafe"), Wlan::kDisconnected);
  {
    // The list showed the network connecting before it showed it connected.
    std::lock_guard lock(mutex);
    // Both indexes start at snapshots.size(), meaning not found. The two comparisons below then
    // prove that both states were seen as well as their order: with 4 snapshots and no connecting
    // state, connecting stays 4 and cannot be less than connected.
    size_t connecting = snapshots.size(), connected = snapshots.size();
    for (size_t i = 0; i < snapshots.size(); ++i) {
      for (const auto& network : snapshots[i]) {
        if (network.ssid != "Lab") continue;
        if (network.state == Wlan::kConnecting && connecting == snapshots.size()) connecting = i;
        if (network.state == Wlan::kConnected && connected == snapshots.size()) connected = i;
      }
    }
    EXPECT_LT(connecting, connected);
    EXPECT_LT(connected, snapshots.size());
  }
  auto active_ap = nm->GetProperty(device, "org.freedesktop.NetworkManager.Device.Wireless",
                                   "ActiveAccessPoint");
  ASSERT_TRUE(active_ap.ok());
  EXPECT_EQ(UnquoteFirst(active_ap.value()), ap);
  // A strength of 70 is expected as 35 - 100 = -65.
  EXPECT_EQ(wlan->GetRssi(), 70 / 2 - 100);
  // The temporary profile became a volatile connection without a secret.
  const std::string connections = SettingsConnections();
  ASSERT_EQ(Count(connections, "/Settings/"), 1u);
  const std::string connection = UnquoteFirst(connections);
  auto flags =
      nm->GetProperty(connection, "org.freedesktop.NetworkManager.Settings.Connection", "Flags");
  ASSERT_TRUE(flags.ok());
  // Property values come back as printed GVariant text, so the type prefix is part of the expected
  // string.
  EXPECT_EQ(flags.value(), "uint32 5");
  EXPECT_NE(nm->CallLog().find("AddAndActivateConnection2"), std::string::npos);
}

TEST_F(NmWlanTest, JoinsASecuredNetworkWithAPasswordAndLeavesIt) {
  // The password contains characters that are special in XML and in quoted text. It must reach
  // NetworkManager unchanged, which GetConnectionSecret confirms below.
  const std::string password = "s3cret&<pw>\"";
  const std::string device = AddDevice("wlan0");
  const std::string ap = AddAccessPoint(device, "secure", "Secure", 60, kWpa2Psk);
  Mock("SetAccessPointPassword", "('" + ap + "', '" + password + "')");
  // Capturing at debug level makes the search for the password at the end cover the detailed lines
  // too.
  LogCapture log(Logger::Level::kDebug);
  Open();
  // Starting with no connections means that the single one counted after Connect was created by
  // it.
  ASSERT_EQ(SettingsConnections().find("/Settings/"), std::string::npos);

  wlan->Connect("Secure", password);
  ASSERT_TRUE(WaitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].error.code, Error::kOk) << statuses[0].error.detail;
  ASSERT_TRUE(WaitFor([&] { return StateOf("Secure") == Wlan::kConnected; }));

  // A volatile connection holds the password NetworkManager was given.
  const std::string connections = SettingsConnections();
  ASSERT_EQ(Count(connections, "/Settings/"), 1u);
  const std::string connection = UnquoteFirst(connections);
  EXPECT_EQ(Mock("GetConnectionSecret", "('" + connection + "',)"), "s3cret&<pw>\"");
  EXPECT_EQ(Mock("GetConnectionSetting",
                 "('" + connection + "', '802-11-wireless-security', 'key-mgmt')"),
            "wpa-psk");
  EXPECT_EQ(Mock("GetConnectionSetting", "('" + connection + "', '802-11-wireless', 'mode')"),
            "infrastructure");
  EXPECT_EQ(Mock("GetConnectionSetting", "('" + connection + "', 'connection', 'autoconnect')"),
            "0");
  auto flags =
      nm->GetProperty(connection, "org.freedesktop.NetworkManager.Settings.Connection", "Flags");
  EXPECT_EQ(flags.ok() ? flags.value() : "", "uint32 5");

  const int before = changed;
  wlan->Disconnect();
  ASSERT_TRUE(WaitFor([&] { return StateOf("Secure") == Wlan::kDisconnected; }));
  EXPECT_GT(changed, before);
  // The temporary connection is expected to vanish after the disconnect. That happens on
  // NetworkManager's side, so it is polled for.
  ASSERT_TRUE(
      WaitFor([&] { return SettingsConnections().find("/Settings/") == std::string::npos; }));
  auto active = nm->GetProperty(kManager, kManagerIface, "ActiveConnections");
  // If the property cannot be read, the fallback 0 differs from npos and the check fails instead
  // of passing unnoticed.
  EXPECT_EQ(active.ok() ? active.value().find("ActiveConnection/") : 0, std::string::npos);
  EXPECT_NE(nm->CallLog().find("Disconnect"), std::string::npos);

  const std::string text = log.Text();
  EXPECT_NE(text.find("Info: requested connection to Secure"), std::string::npos);
  // Only the plain start of the password is searched for, so a copy with its special characters
  // escaped would be found as well.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(statuses[0].error.detail.find("s3cret"), std::string::npos);
}

// The caller passes just an SSID and a password. The "sae" expected below has to come from the
// access point's security bits.
TEST_F(NmWlanTest, Wpa3NetworkIsJoinedWithTheAccessPointsKeyManagement) {
  const std::string device = AddDevice("wlan0");
  const std::string ap = AddAccessPoint(device, "wpa3", "Wpa3", 60, kSae);
  Mock("SetAccessPointPassword", "('" + ap + "', 'sae-pass')");
  Open();
  wlan->Connect("Wpa3", "sae-pass");
  ASSERT_TRUE(WaitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].error.code, Error::kOk) << statuses[0].error.detail;
  const std::string connection = UnquoteFirst(SettingsConnections());
  EXPECT_EQ(Mock("GetConnectionSetting",
                 "('" + connection + "', '802-11-wireless-security', 'key-mgmt')"),
            "sae");
  EXPECT_EQ(Mock("GetConnectionSetting", "('" + connection + "', '802-11-wireless', 'ssid')"),
            "Wpa3");
}

TEST_F(NmWlanTest, WrongPasswordIsReportedWithTheReason) {
  const std::string device = AddDevice("wlan0");
  const std::string ap = AddAccessPoint(device, "secure", "Secure", 60, kWpa2Psk);
  Mock("SetAccessPointPassword", "('" + ap + "', 'right')");
  Open();
  // The mock's access point accepts only 'right', so the request itself goes through and the
  // failure arrives later, as an outcome carrying NetworkManager's reason.
  wlan->Connect("Secure", "wrong");
  ASSERT_TRUE(WaitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].ssid, "Secure");
  EXPECT_EQ(statuses[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(statuses[0].error.detail, "A password or other secret was required but not provided");
  // A failed attempt must leave nothing behind: the temporary connection disappears and the
  // network returns to disconnected.
  ASSERT_TRUE(
      WaitFor([&] { return SettingsConnections().find("/Settings/") == std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return StateOf("Secure") == Wlan::kDisconnected; }));
}

TEST_F(NmWlanTest, JoinsThroughASavedConnection) {
  const std::string device = AddDevice("wlan0");
  const std::string ap = AddAccessPoint(device, "office", "Office", 60, kWpa2Psk);
  Mock("SetAccessPointPassword", "('" + ap + "', 'officepw')");
  // The mock returns the saved connection's object path, which is later looked for in the call
  // log.
  const std::string saved = Mock("AddSavedConnection", "('Office Profile', 'Office', 'officepw')");
  Open();
  ASSERT_EQ(wlan->GetNetworks().size(), 1u);
  EXPECT_FALSE(wlan->GetNetworks()[0].needs_password);

  LogCapture log;
  // An empty password is enough here because the saved connection already holds the secret.
  wlan->Connect("Office", "");
  ASSERT_TRUE(WaitFor([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].error.code, Error::kOk) << statuses[0].error.detail;
  EXPECT_TRUE(log.Contains("Debug: profile for Office network: Office Profile"));
  const std::string calls = nm->CallLog();
  // The space and quote after the method name keep this from matching AddAndActivateConnection2,
  // where a 2 follows instead. The saved path must be the one activated.
  EXPECT_NE(calls.find("ActivateConnection \"" + saved + "\""), std::string::npos) << calls;
  EXPECT_EQ(calls.find("AddAndActivateConnection2"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return StateOf("Office") == Wlan::kConnected; }));

  wlan->Disconnect();
  ASSERT_TRUE(WaitFor([&] { return StateOf("Office") == Wlan::kDisconnected; }));
  // The saved connection stays.
  EXPECT_EQ(Count(SettingsConnections(), "/Settings/"), 1u);
}

TEST_F(NmWlanTest, RefusedRequestIsExplainedAndScans) {
  const std::string device = AddDevice("wlan0");
  AddAccessPoint(device, "corp", "Corp", 60, kEnterprise);
  Open();
  ASSERT_TRUE(wlan->GetNetworks()[0].needs_password);
  wlan->Connect("Corp", "password");
  std::lock_guard lock(mutex);
  // There is no wait: a refused request must have delivered its single outcome by the time Connect
  // returns.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].error.code, Error::kFailedToConnectToWlan);
  EXPECT_EQ(statuses[0].error.detail, "could not request connection to Corp: 1206 - bad profile");
  EXPECT_NE(nm->CallLog().find("RequestScan"), std::string::npos);
  // The refusal happens before NetworkManager is asked to add a connection, though a scan is still
  // requested.
  EXPECT_EQ(nm->CallLog().find("AddAndActivateConnection2"), std::string::npos);
}

// The expected count is 1 after Open, 2 once Cafe appears, 3 once it is removed and 4 once Zoo
// appears.
TEST_F(NmWlanTest, ChangedCallbackFollowsEachVisibleChange) {
  const std::string device = AddDevice("wlan0");
  AddAccessPoint(device, "lab", "Lab", 70, 0);
  Open();
  ASSERT_EQ(changed, 1);

  const std::string cafe = AddAccessPoint(device, "cafe", "Cafe", 40, 0);
  ASSERT_TRUE(WaitFor([&] { return changed == 2; }));
  EXPECT_EQ(wlan->GetNetworks().size(), 2u);

  // A scan that finds nothing new changes nothing visible.
  wlan->Scan();
  EXPECT_NE(nm->CallLog().find("RequestScan"), std::string::npos);
  Mock("RemoveAccessPoint", "('" + device + "', '" + cafe + "')");
  ASSERT_TRUE(WaitFor([&] { return changed >= 3; }));
  EXPECT_EQ(wlan->GetNetworks().size(), 1u);
  AddAccessPoint(device, "zoo", "Zoo", 40, kWpa2Psk);
  ASSERT_TRUE(WaitFor([&] { return changed >= 4; }));
  // The waits above accept a higher count, so this exact check is what exposes a surplus callback,
  // for instance one caused by the scan.
  EXPECT_EQ(changed, 4);
  ASSERT_EQ(wlan->GetNetworks().size(), 2u);
  // Index 1 is Zoo, since the list is sorted by SSID and Lab comes first.
  EXPECT_TRUE(wlan->GetNetworks()[1].needs_password);
}

// The controller is destroyed right after Connect without waiting for the outcome, so the
// activation may still be under way. Three rounds repeat this against the same mock, each meeting
// what the previous one left there.
TEST_F(NmWlanTest, ControllerCanBeDestroyedInTheMiddleOfAConnection) {
  const std::string device = AddDevice("wlan0");
  AddAccessPoint(device, "lab", "Lab", 70, 0);
  for (int round = 0; round < 3; ++round) {
    Open();
    wlan->Connect("Lab", "");
    wlan.reset();
    // The controller is gone, so the pointer is cleared under the mutex. Otherwise a callback
    // during the next Open would call GetNetworks on a destroyed object.
    std::lock_guard lock(mutex);
    wlan_for_snapshots = nullptr;
  }
  // A last controller with empty callbacks shows that NetworkManager still answers and lists the
  // network after the interrupted rounds.
  auto created = NativeWifiWlan::Create(
      std::make_unique<NmWlanClient>(), [] {}, [](const std::string, const Error) {},
      &EmbeddedProfileTemplate);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value()->GetNetworks().size(), 1u);
}

}  // namespace
}  // namespace opl
