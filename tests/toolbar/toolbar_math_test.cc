// The toolbar's pure rules: what each indicator shows for a reading, where
// pop-ups and dialogs go, how the network list is built and where the
// connectivity check goes.
#include "toolbar/toolbar_math.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "toolbar/connectivity_check.h"

namespace opl {
namespace {

TEST(ToolbarMathTest, IconSizeFollowsTheDisplayHeight) {
  // The limits 720, 1080 and 1440 are inclusive: each still gives the smaller size, and one pixel
  // more gives the next.
  const std::pair<int, int> cases[] = {
      {480, 16}, {720, 16}, {721, 32}, {1080, 32}, {1081, 48}, {1440, 48}, {1441, 64}, {2160, 64},
  };
  for (const auto& [height, size] : cases)
    EXPECT_EQ(IconSizeForDisplayHeight(height), size) << height;
}

TEST(ToolbarMathTest, IconSizeGrowsWithTheDesktopTextScaling) {
  struct Case {
    int height;
    double scale;
    int expected;
  };
  // The factor applies to the icon size, not to the height. At 1080 and 1.25 the size 32 becomes
  // 40 and stays at 32, while a scaled height of 1350 would have given 48. At 1440 and 3.0 the
  // size 48 becomes 144 and ends at 64, the largest size expected here.
  const Case cases[] = {
      {1080, 1.0, 32},  {1080, 0.8, 32},  // smaller text never shrinks the strip
      {1080, 1.25, 32}, {1080, 1.5, 48}, {1080, 2.0, 64}, {720, 1.25, 16},
      {720, 2.0, 32},   {1440, 3.0, 64}, {1600, 1.0, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolbarIconSize(c.height, c.scale), c.expected) << c.height << " " << c.scale;
  }
}

TEST(ToolbarMathTest, PowerFrames) {
  using Source = PowerState::Source;
  // External power and a state nobody reports show the plug; an empty battery
  // is the battery's lowest frame, never the plug.
  const struct {
    PowerState power;
    int frame;
  } cases[] = {
      {{Source::kExternal, 80}, 0}, {{Source::kExternal, 100}, 0}, {{Source::kExternal, 0}, 0},
      {{Source::kUnknown, 0}, 0},   {{Source::kBattery, 0}, 1},    {{Source::kBattery, 1}, 1},
      {{Source::kBattery, 5}, 1},   {{Source::kBattery, 6}, 2},    {{Source::kBattery, 20}, 2},
      {{Source::kBattery, 21}, 3},  {{Source::kBattery, 70}, 3},   {{Source::kBattery, 71}, 4},
      {{Source::kBattery, 90}, 4},  {{Source::kBattery, 91}, 5},   {{Source::kBattery, 100}, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PowerFrame(c.power), c.frame)
        << static_cast<int>(c.power.source) << " " << c.power.percent;
  }
}

TEST(ToolbarMathTest, SignalPercentFromRssi) {
  // Readings of -20 and above give 100, and very weak ones stop at 1, not 0. The fall between them
  // is uneven: from -20 to -44 it costs 15 points, from -60 to -84 it costs 44.
  const std::pair<int, int> cases[] = {
      {0, 100},  {-20, 100}, {-21, 99}, {-24, 98}, {-28, 97}, {-29, 96}, {-44, 85},
      {-52, 76}, {-53, 75},  {-60, 66}, {-68, 53}, {-69, 51}, {-84, 22}, {-85, 20},
      {-86, 17}, {-91, 6},   {-92, 3},  {-93, 1},  {-120, 1},
  };
  for (const auto& [rssi, percent] : cases) EXPECT_EQ(SignalPercent(rssi), percent) << rssi;
}

TEST(ToolbarMathTest, SignalPercentNeverRisesAsTheSignalWeakens) {
  // Compares neighbours from -20 and -21 down to -99 and -100, which covers readings the table
  // above leaves out. Equal values must pass, since the percentage stays at 1 from -93 on.
  for (int rssi = -20; rssi > -100; --rssi) {
    EXPECT_LE(SignalPercent(rssi - 1), SignalPercent(rssi)) << rssi;
  }
}

TEST(ToolbarMathTest, NetworkFrames) {
  struct Case {
    int signal;
    bool online;
    int frame;
  };
  // Frame 0 appears when offline, whatever the signal, and also for signal 0 when online. Because
  // SignalPercent stops at 1, a very weak network still gets frame 1 and does not look like no
  // connection.
  const Case cases[] = {
      {100, false, 0}, {0, false, 0}, {0, true, 0},   {1, true, 1},  {10, true, 1},
      {11, true, 2},   {30, true, 2}, {31, true, 3},  {50, true, 3}, {51, true, 4},
      {70, true, 4},   {71, true, 5}, {100, true, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkFrame(c.signal, c.online), c.frame) << c.signal << " online " << c.online;
  }
}

TEST(ToolbarMathTest, VolumeFrames) {
  // Frame 0 is for volume 0 alone; 1 already moves to frame 1. The later bands end at 20, 50 and
  // 70 inclusive.
  const std::pair<int, int> cases[] = {
      {0, 0}, {1, 1}, {20, 1}, {21, 2}, {50, 2}, {51, 3}, {70, 3}, {71, 4}, {100, 4},
  };
  for (const auto& [volume, frame] : cases) EXPECT_EQ(VolumeFrame(volume), frame) << volume;
}

TEST(ToolbarMathTest, PopupIsCentredOverItsButton) {
  struct Case {
    int button_x, button_width, popup_width, x;
  };
  const Case cases[] = {
      {1000, 40, 100, 970},  // even difference: 30 on each side
      {1000, 40, 101, 970},  // odd: the extra pixel goes to the right
      {1000, 40, 40, 1000},
      {1000, 40, 31, 1004},  // narrower, odd: (31 - 40) / 2 truncates toward zero to -4
      {1000, 40, 37, 1001},
      {0, 40, 101, -30},  // may start left of the screen
  };
  for (const Case& c : cases) {
    const int x = PopupX(c.button_x, c.button_width, c.popup_width);
    EXPECT_EQ(x, c.x) << c.popup_width;
    // Both sides differ by at most the odd pixel.
    const int left = c.button_x - x;
    const int right = (x + c.popup_width) - (c.button_x + c.button_width);
    EXPECT_LE(std::abs(right - left), 1) << c.popup_width;
    if (c.popup_width > c.button_width) {
      EXPECT_GE(right, left) << c.popup_width;
    }
  }
}

// The start of the area is added after halving the free space: 100 + (1000 - 201) / 2 = 100 + 399
// = 499. For the oversized case -201 / 2 gives -100, where rounding down would give -101.
TEST(ToolbarMathTest, CentringInTheDisplayArea) {
  EXPECT_EQ(CentredStart(0, 1920, 400), 760);
  EXPECT_EQ(CentredStart(0, 1920, 401), 759);
  EXPECT_EQ(CentredStart(100, 1000, 201), 499);
  EXPECT_EQ(CentredStart(0, 100, 301), -100);  // larger than the area, truncated toward zero
}

// Entry 0 stands for no connection, so a network at index i is selected as i + 1. Connecting
// counts as active just like connected. With Cafe connected and Home connecting, the later one
// wins and the selection is 2.
TEST(ToolbarMathTest, NetworkListSelectsTheLastActiveNetwork) {
  using N = Wlan::Network;
  struct Case {
    std::vector<N> networks;
    int selection;
  };
  const Case cases[] = {
      {{}, 0},
      {{{"Cafe", Wlan::kDisconnected, false}, {"Home", Wlan::kDisconnected, true}}, 0},
      {{{"Cafe", Wlan::kDisconnected, false}, {"Home", Wlan::kConnected, true}}, 2},
      {{{"Cafe", Wlan::kConnecting, false}, {"Home", Wlan::kDisconnected, true}}, 1},
      {{{"Cafe", Wlan::kConnected, false}, {"Home", Wlan::kConnecting, true}}, 2},
  };
  for (const Case& c : cases) {
    const NetworkChoices choices = MakeNetworkChoices(c.networks);
    // Must stop the test on a mismatch, because the lines below index entries up to
    // networks.size().
    ASSERT_EQ(choices.entries.size(), c.networks.size() + 1);
    EXPECT_EQ(choices.entries[0], "<disconnected>");
    for (size_t i = 0; i < c.networks.size(); ++i)
      EXPECT_EQ(choices.entries[i + 1], c.networks[i].ssid);
    EXPECT_EQ(choices.selection, c.selection);
  }
}

TEST(ToolbarMathTest, WhatTheIndicatorsSayToAssistiveTechnology) {
  using Source = PowerState::Source;
  EXPECT_EQ(PowerText({Source::kUnknown, 0}), "No battery");
  EXPECT_EQ(PowerText({Source::kBattery, 42}), "Battery 42 %, on battery power");
  EXPECT_EQ(PowerText({Source::kBattery, 0}), "Battery 0 %, on battery power");
  EXPECT_EQ(PowerText({Source::kExternal, 80}), "Battery 80 %, charging");
  EXPECT_EQ(PowerText({Source::kExternal, 100}), "Battery 100 %, on external power");
  EXPECT_EQ(VolumeText(0), "Muted");
  EXPECT_EQ(VolumeText(35), "Volume 35 %");

  const Wlan::Network cafe{"Cafe", Wlan::kDisconnected, false, false, 40};
  const Wlan::Network home{"Home", Wlan::kConnected, false, true, 80};
  const Wlan::Network lab{"Lab", Wlan::kConnecting, true, true, 12};
  struct Case {
    std::vector<Wlan::Network> networks;
    bool online;
    const char* expected;
  };
  const Case cases[] = {
      {{}, false, "Not connected"},
      {{}, true, "Connected"},  // wired, or no WiFi service
      {{cafe}, true, "Connected"},
      {{cafe, home}, true, "Connected to Home"},
      {{cafe, home}, false, "Connected to Home, no internet access"},
      {{home, lab}, false, "Connecting to Lab"},
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkStateText(c.networks, c.online), c.expected);

  EXPECT_EQ(NetworkEntryText(cafe), "Cafe, signal 40 %, open");
  EXPECT_EQ(NetworkEntryText(home), "Home, signal 80 %, secured, connected");
  EXPECT_EQ(NetworkEntryText(lab), "Lab, signal 12 %, secured, connecting");
}

TEST(ToolbarMathTest, ConnectivityEndpoints) {
  const Endpoint fallback = DefaultConnectivityEndpoint();
  EXPECT_FALSE(fallback.host.empty());
  EXPECT_EQ(fallback.port, 80);

  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
  };
  // A missing port means 80, but a colon must be followed by a whole number from 1 to 65535.
  // Trailing characters as in 80x and a second colon make the entire text invalid; no part of it
  // is used.
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"check.example.org", true, "check.example.org", 80},
      {"check.example.org:65535", true, "check.example.org", 65535},
      {"", false, "", 0},
      {":80", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:80x", false, "", 0},
      {"host:-1", false, "", 0},
      {"host:80:81", false, "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<Endpoint> endpoint = ParseEndpoint(c.text);
    // Ends the test before an empty optional could be dereferenced below. Rows that are expected
    // to be invalid leave the loop at the next line.
    ASSERT_EQ(endpoint.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
  }
}

}  // namespace
}  // namespace opl
