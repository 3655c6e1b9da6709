// The WLAN controller's test fixture: a scripted wireless service, the
// controller built on it and the callbacks it made. Assertions are on what the
// toolbar would get (list, callbacks, errors), what the service was asked to
// do, and the log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_wlan_client.h"
#include "support/source_file.h"
#include "wlan/native_wifi_wlan.h"
#include "wlan/wlan_profile.h"

namespace opl {

inline std::string SourceTemplate() { return testing::ReadSourceFile(kProfileTemplatePath); }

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

  testing::FakeWlanService service;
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

}  // namespace opl
