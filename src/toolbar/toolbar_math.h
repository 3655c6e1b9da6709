// The toolbar's pure rules: icon size from the display, which icon frame each
// indicator shows, the signal table, pop-up and dialog placement, the strip's
// height and the network list. No toolkit, no display: unit-tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "util/i18n.h"
#include "wlan/wlan.h"

namespace opl {

// Edge of every toolbar icon for a primary display this many pixels high.
int IconSizeForDisplayHeight(int height);

// The icon size when the desktop scales its text by text_scale (1 = none):
// the largest icon no bigger than the display's own size scaled, so the strip
// (twice the icon) and the clock grow with the text.
int ToolbarIconSize(int display_height, double text_scale);

// Height of the strip for an icon size: the strip is twice as high as its icons.
inline int StripHeight(int icon_size) { return 2 * icon_size; }

// Power frame for a battery state: the plug (0) on external power or when
// nothing is known, else the battery's charge (1, the empty one, for 0..5 %).
int PowerFrame(const PowerState& power);

// Signal percentage for an RSSI in dBm.
int SignalPercent(int32_t rssi);

// Network frame for a signal percentage; offline always shows frame 0.
int NetworkFrame(int signal_percent, bool online);

// Volume frame for a level 0..100.
int VolumeFrame(int volume);

// Left edge of a pop-up w wide centred over a button at bx, bw wide (an odd
// difference leaves the extra pixel on the right).
int PopupX(int button_x, int button_width, int popup_width);

// Start coordinate that centres a window of `size` in an area [start, start + length).
int CentredStart(int area_start, int area_length, int size);

// The entries of the network list and the selected index: "<disconnected>",
// then every SSID in order; the last connecting or connected network is
// selected, else "<disconnected>".
struct NetworkChoices {
  std::vector<std::string> entries;
  int selection = 0;
};
// TRANSLATORS: the first entry of the WiFi list, which leaves the network.
inline constexpr char kDisconnectedEntry[] = OPL_N_("<disconnected>");
NetworkChoices MakeNetworkChoices(const std::vector<Wlan::Network>& networks);

// What the indicators say to assistive technology (plain English; SSIDs as
// they come).
// The battery: "Battery 80 %, charging".
std::string PowerText(const PowerState& power);
// The network state: "Connected to Home", "Connecting to Home", "Connected"
// (no WiFi, online) or "Not connected", with ", no internet access" when a
// network is joined but the connectivity check fails.
std::string NetworkStateText(const std::vector<Wlan::Network>& networks, bool online);
// One entry of the network list: "Home, signal 80 %, secured, connected".
std::string NetworkEntryText(const Wlan::Network& network);
// The volume button's state: "Volume 40 %" or "Muted".
std::string VolumeText(int volume);

}  // namespace opl
