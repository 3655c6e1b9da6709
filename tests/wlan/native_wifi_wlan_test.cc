// The WLAN controller against a scripted wireless service: opening and its
// failures, notifications, and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native_wifi_wlan_fixture.h"
#include "support/log_capture.h"

namespace opl {
namespace {

using testing::LogCapture;

// ---- opening ----

struct CreationFailure {
  const char* name;
  // 0 means that opening succeeds; the same holds for register_error.
  uint32_t open_error;
  // The handle that opening hands out; 0 plays the null handle.
  WlanClient::Handle handle;
  uint32_t register_error;
  Error::Code code;
  const char* text;  // the error's text form
  bool closed;       // the client handle was closed again
};

TEST_F(NativeWifiWlanTest, CreationFailuresGiveTheDocumentedErrors) {
  // The rows follow the order of creation: open, check the handle, register. Only the last row
  // gets as far as holding a usable handle, so it is the only one with something to close. The
  // second row's text shows one error nested inside another.
  const CreationFailure cases[] = {
      {"service stopped", WlanClient::kErrorServiceNotActive, 7, 0, Error::kFailedToConnectToWlan,
       "failed to connect to WLAN (wlan service is not active)", false},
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
    // A network is there to be found, so a refresh made by mistake would show up as a callback.
    fresh.service.AddInterface("if0", "Card").networks = {{"Lab"}};
    fresh.service.open_error = c.open_error;
    fresh.service.open_handle = c.handle;
    fresh.service.register_error = c.register_error;
    auto result = fresh.Create();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.code(), c.code);
    EXPECT_EQ(ToString(result.error()), c.text);
    // A failed creation must leave no trace: no callback, no retrieval and no registration.
    EXPECT_EQ(fresh.changed, 0);
    EXPECT_EQ(fresh.CountCalls("Close"), c.closed ? 1u : 0u);
    EXPECT_EQ(fresh.CountCalls("EnumInterfaces"), 0u);
    EXPECT_FALSE(fresh.service.registered());
  }
}

TEST_F(NativeWifiWlanTest, OpensWithVersionTwoAndRegistersForAcmAndMsm) {
  // Started before Open, since the lines checked here are written while the controller is created.
  LogCapture log;
  Open();
  EXPECT_EQ(service.Calls().front(), "Open 2");
  // 0x18 is 0x08 and 0x10 together, one bit for each of the two sources.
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
  // The first refresh goes from an empty list to an empty list, which is no change and so makes no
  // callback.
  EXPECT_EQ(changed, 0);
  // 0 is the answer when no interface gives a value, and having no interface is not logged as a
  // failure.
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
  // One callback for the whole refresh, not one for each of the two networks.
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
  // A payload needs at least 572 bytes: 600 is accepted and 571 is dropped. A completion is a
  // success only with reason 0, while a failed attempt is reported as an error. The row for
  // another network is handled but not reported.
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
    // Counted after Connect, because its lookup retrieves the list as well.
    const size_t refreshes = fresh.CountCalls("EnumInterfaces");

    ASSERT_TRUE(fresh.service.DeliverConnection(c.code, c.ssid, c.reason, c.size));

    // Refreshing and reporting are separate: a complete payload for Cafe refreshes the list
    // although no status is reported, and a short one does neither.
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
  // Makes the lookup of the reason's text fail. The failed connection must still be reported under
  // its own code, not replaced by the lookup's error.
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
    // Each block has its own capture, so the lines of one cannot satisfy the checks of the other.
    LogCapture log;
    const size_t before = CountCalls("EnumInterfaces");
    // One byte too many is enough to drop a start notification, unlike a completion, which may be
    // longer than 572.
    ASSERT_TRUE(service.DeliverConnection(WlanClient::kAcmConnectionStart, "Lab", 0, 573, "Lab"));
    EXPECT_EQ(CountCalls("EnumInterfaces"), before);
    EXPECT_TRUE(log.Contains("Debug: got notification 9 from ACM"));
    // The code is logged before the size is checked, so these lines appear even for a payload that
    // is dropped.
    EXPECT_TRUE(log.Contains("Debug: acm_connection_start"));
    EXPECT_FALSE(log.Contains("connecting to"));
  }
  {
    LogCapture log;
    const size_t before = CountCalls("EnumInterfaces");
    // The exact size: the names are read from the payload and the list is refreshed once.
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
  // The code is that of a finished scan but the source is MSM, so the source must be checked
  // first. Otherwise this would refresh the list.
  msm.code = WlanClient::kAcmScanComplete;
  ASSERT_TRUE(service.Deliver(msm));
  EXPECT_EQ(log.Text(), "");

  WlanClient::Notification fail;
  fail.source = WlanClient::kSourceAcm;
  // A failed scan brings no new results, so it is logged and no refresh follows.
  fail.code = WlanClient::kAcmScanFail;
  ASSERT_TRUE(service.Deliver(fail));
  EXPECT_TRUE(log.Contains("Debug: acm_scan_fail"));

  WlanClient::Notification other = fail;
  // The source is still ACM from the copy. This code is logged by its number and has no further
  // effect.
  other.code = 21;
  ASSERT_TRUE(service.Deliver(other));
  EXPECT_TRUE(log.Contains("Debug: got notification 21 from ACM"));
  EXPECT_EQ(CountCalls("EnumInterfaces"), before);

  // First the data is null with the context present, then the other way round. Each is logged and
  // dropped without being followed.
  ASSERT_TRUE(service.DeliverRaw(nullptr, true));
  EXPECT_TRUE(log.Contains("Error: got notification, but notification data is null"));
  ASSERT_TRUE(service.DeliverRaw(&fail, false));
  EXPECT_TRUE(log.Contains("Error: got notification, but context is null"));

  // After all of these the controller still works, and this is the one notification here that
  // refreshes.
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
  // The service belongs to the fixture and outlives the controller, so its calls can still be
  // read.
  const auto calls = service.Calls();
  const auto unregister = std::find(calls.begin(), calls.end(), "Unregister");
  const auto close = std::find(calls.begin(), calls.end(), "Close");
  // Both calls must have been found, or comparing their positions would say nothing.
  ASSERT_NE(unregister, calls.end());
  ASSERT_NE(close, calls.end());
  // Registration hangs on the client handle, so it has to be undone while the handle is still
  // open.
  EXPECT_LT(unregister, close);
  EXPECT_TRUE(log.Contains("Debug: notifications are successfully unregistered"));
  EXPECT_TRUE(log.Contains("Debug: closing Wlan client..."));
  // False means that no callback is registered to take the notification.
  EXPECT_FALSE(service.DeliverScanComplete());
}

TEST_F(NativeWifiWlanTest, FailedUnregisteringStillCloses) {
  service.AddInterface("if0", "Card");
  // Only unregistering is affected, so Open works and the error appears in the destructor.
  service.unregister_error = 6;
  Open();
  LogCapture log;
  wlan.reset();
  EXPECT_FALSE(log.Contains("successfully unregistered"));
  EXPECT_TRUE(log.Contains("Debug: closing Wlan client..."));
  // The handle is closed once even so; a failed unregistering must not leave it open.
  EXPECT_EQ(CountCalls("Close"), 1u);
}

TEST_F(NativeWifiWlanTest, DestructionWaitsForANotificationInProgress) {
  service.AddInterface("if0", "Card").networks = {{"Lab"}};
  // The gate guards inside, release and order, which the callback, the two threads and the test
  // share.
  std::mutex gate;
  std::condition_variable gate_changed;
  bool inside = false;
  bool release = true;  // the first refresh, during Create, passes at once
  std::vector<std::string> order;
  // Created directly and not through Open, because the change callback has to be one that can be
  // held up.
  auto result = NativeWifiWlan::Create(
      service.Client(),
      [&] {
        std::unique_lock lock(gate);
        if (release) return;
        inside = true;
        gate_changed.notify_all();
        // Waiting gives up the gate, so the test can go on while the callback stays in the middle
        // of its work.
        gate_changed.wait(lock, [&] { return release; });
        order.push_back("callback done");
      },
      [](const std::string, const Error) {}, &SourceTemplate);
  ASSERT_TRUE(result.ok());
  std::unique_ptr<Wlan> controller = std::move(result.value());
  {
    std::lock_guard lock(gate);
    // From here on the next change callback blocks.
    release = false;
  }
  // The list has to differ, or the refresh would make no callback and the wait for inside would
  // never end.
  service.interfaces[0].networks.push_back({"Cafe"});

  // On a thread of its own, since the delivery does not return while the callback is held.
  std::thread notifier([&] { service.DeliverScanComplete(); });
  {
    std::unique_lock lock(gate);
    // Destruction must begin only after the notification is inside the callback, or there would be
    // nothing to wait for.
    gate_changed.wait(lock, [&] { return inside; });
  }
  std::thread destroyer([&] {
    // The gate is taken only after reset returns. Held during it, it would keep the callback from
    // finishing while the destructor waits for that callback.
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
  // Both threads use the test's local variables and must end before these are read or go out of
  // scope.
  notifier.join();
  destroyer.join();
  // The callback adds its entry before it returns, so this order shows that reset did not return
  // while the callback was still running.
  EXPECT_EQ(order, (std::vector<std::string>{"callback done", "destroyed"}));
  // Nothing is asked of the service once the handle is closed.
  EXPECT_EQ(service.Calls().back(), "Close");
  EXPECT_FALSE(service.registered());
}

}  // namespace
}  // namespace opl
