/*
 * Turns raw readings and sizes into what the toolbar shows: icon edges in pixels, frame indexes,
 * coordinates and translated texts. The functions keep no state between calls, so the order of
 * calls does not matter. The frame and text functions for one indicator take the same reading and
 * have to agree on its limits, as with a volume of 0 or less. The network list and the network
 * text both treat a connecting network like a connected one, and both let the last such network
 * win.
 */
#include "toolbar/toolbar_math.h"

#include <cstdlib>

#include "util/error.h"
#include "util/i18n.h"

namespace opl {

// Each limit belongs to the smaller size: a height of 1080 gives 32, and 1081 gives 48.
int IconSizeForDisplayHeight(int height) {
  if (height > 1440) return 64;
  if (height > 1080) return 48;
  if (height > 720) return 32;
  return 16;
}

int ToolbarIconSize(int display_height, double text_scale) {
  // The largest icon that the scaled size reaches; scaling never shrinks the
  // strip below what the display alone gives.
  const int base = IconSizeForDisplayHeight(display_height);
  // The added half rounds to the nearest pixel, so a scale slightly under a step still reaches it:
  // 32 * 1.49 is 47.68, which becomes 48.18 and allows 48. At 1.25 the target is 40.5 and the size
  // stays 32.
  const double target = base * text_scale + 0.5;
  int size = base;
  for (const int candidate : {16, 32, 48, 64}) {
    // The candidates rise, so the last one accepted is the largest that fits.
    if (candidate > size && candidate <= target) size = candidate;
  }
  return size;
}

int PowerFrame(const PowerState& power) {
  // The plug stands for external power and for a state nobody reports.
  if (power.source != PowerState::Source::kBattery) return 0;
  // Each limit falls to the lower frame except the last: 20 gives frame 2 and 21 gives frame 3,
  // while 6 still gives frame 2 and 5 gives frame 1.
  const int p = power.percent;
  if (p > 90) return 5;
  if (p > 70) return 4;
  if (p > 20) return 3;
  if (p >= 6) return 2;
  return 1;  // the empty battery, down to 0 %
}

int SignalPercent(int32_t rssi) {
  // Percent for -21 dBm down to -92 dBm.
  static constexpr int8_t kTable[] = {
      99, 99, 99, 98, 98, 98, 97, 97,  //
      96, 96, 95, 95, 94, 93, 93, 92,  //
      91, 90, 90, 89, 88, 87, 86, 85,  //
      84, 83, 82, 81, 80, 79, 78, 76,  //
      75, 74, 73, 71, 70, 69, 67, 66,  //
      64, 63, 61, 60, 58, 56, 55, 53,  //
      51, 50, 48, 46, 44, 42, 40, 38,  //
      36, 34, 32, 30, 28, 26, 24, 22,  //
      20, 17, 15, 13, 10, 8,  6,  3,
  };
  static_assert(sizeof(kTable) == 72);
  // These two checks keep the index inside the table: -21 maps to index 0 and -92 to index 71, the
  // last of the 72 entries. For example, -50 reads index 29, which is 79 percent. Moving either
  // limit means resizing the table as well.
  if (rssi >= -20) return 100;
  if (rssi < -92) return 1;
  return kTable[-21 - rssi];
}

int NetworkFrame(int signal_percent, bool online) {
  if (!online) return 0;
  const int s = signal_percent;
  // A signal of 0 falls through to frame 0, the same frame as offline.
  if (s > 70) return 5;
  if (s > 50) return 4;
  if (s > 30) return 3;
  if (s > 10) return 2;
  if (s > 0) return 1;
  return 0;
}

int VolumeFrame(int volume) {
  const int v = volume;
  if (v > 70) return 4;
  if (v > 50) return 3;
  if (v > 20) return 2;
  // This has to come before the final return, which is meant for 1 to 20 only; a negative level
  // counts as silent too.
  if (v <= 0) return 0;
  return 1;
}

// With a button at 100, 40 wide, and a pop-up 101 wide, 61 / 2 gives 30 and the pop-up starts at
// 70, reaching 30 pixels past the left edge and 31 past the right.
int PopupX(int button_x, int button_width, int popup_width) {
  // C++ division truncates toward zero, as the placement wants for pop-ups
  // narrower than their button too.
  return button_x - (popup_width - button_width) / 2;
}

// A window larger than the area starts before it: size 120 in an area from 0 to 100 gives -10, so
// it sticks out equally on both sides.
int CentredStart(int area_start, int area_length, int size) {
  return area_start + (area_length - size) / 2;
}

NetworkChoices MakeNetworkChoices(const std::vector<Wlan::Network>& networks) {
  NetworkChoices choices;
  choices.entries.reserve(networks.size() + 1);
  // This entry takes index 0, so network i sits at entry i + 1. It is there even when no network
  // was found.
  choices.entries.emplace_back(Tr(kDisconnectedEntry));
  for (size_t i = 0; i < networks.size(); ++i) {
    choices.entries.push_back(networks[i].ssid);
    if (networks[i].state == Wlan::kConnecting || networks[i].state == Wlan::kConnected) {
      choices.selection = static_cast<int>(i) + 1;
    }
  }
  return choices;
}

std::string PowerText(const PowerState& power) {
  switch (power.source) {
    case PowerState::Source::kUnknown:
      return Tr("No battery");
    case PowerState::Source::kBattery:
      return StringFormat(Tr("Battery %d %%, on battery power"), power.percent);
    case PowerState::Source::kExternal:
      // This text does not pass through StringFormat, so its percent sign stands single where the
      // formatted ones are doubled.
      if (power.percent >= 100) return Tr("Battery 100 %, on external power");
      return StringFormat(Tr("Battery %d %%, charging"), power.percent);
  }
  return Tr("No battery");
}

std::string NetworkStateText(const std::vector<Wlan::Network>& networks, bool online) {
  const Wlan::Network* joined = nullptr;
  for (const Wlan::Network& network : networks) {
    // There is no early exit: a later match replaces an earlier one, so the text names the same
    // network that MakeNetworkChoices selects.
    if (network.state == Wlan::kConnecting || network.state == Wlan::kConnected) joined = &network;
  }
  if (joined == nullptr) return online ? Tr("Connected") : Tr("Not connected");
  const char* ssid = joined->ssid.c_str();
  // Checked before online, because another connection may already provide internet access while
  // this network is still being joined.
  if (joined->state == Wlan::kConnecting) return StringFormat(Tr("Connecting to %s"), ssid);
  return online ? StringFormat(Tr("Connected to %s"), ssid)
                : StringFormat(Tr("Connected to %s, no internet access"), ssid);
}

std::string NetworkEntryText(const Wlan::Network& network) {
  const char* ssid = network.ssid.c_str();
  const int signal = network.signal_percent;
  const bool secured = network.secured;
  // TRANSLATORS: what a screen reader says of a WiFi network: its name, the
  // signal in percent, whether it needs a password, and whether it is joined.
  switch (network.state) {
    case Wlan::kConnected:
      return secured ? StringFormat(Tr("%s, signal %d %%, secured, connected"), ssid, signal)
                     : StringFormat(Tr("%s, signal %d %%, open, connected"), ssid, signal);
    case Wlan::kConnecting:
      return secured ? StringFormat(Tr("%s, signal %d %%, secured, connecting"), ssid, signal)
                     : StringFormat(Tr("%s, signal %d %%, open, connecting"), ssid, signal);
    default:
      return secured ? StringFormat(Tr("%s, signal %d %%, secured"), ssid, signal)
                     : StringFormat(Tr("%s, signal %d %%, open"), ssid, signal);
  }
}

std::string VolumeText(int volume) {
  if (volume <= 0) return Tr("Muted");
  return StringFormat(Tr("Volume %d %%"), volume);
}

}  // namespace opl
