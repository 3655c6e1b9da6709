// The toolbar's network button: the WiFi signal's icon frame (frame 0 while
// offline, greyed while the signal is unknown), the log line of each change,
// what it says to assistive technology, and its pop-up, the list of networks.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/bmpbuttn.h>

#include <optional>
#include <string>
#include <vector>

#include "toolbar/indicator_frames.h"
#include "toolbar/popups.h"
#include "wlan/wlan.h"

namespace opl {

class NetworkIndicator : public wxBitmapButton {
 public:
  // frames: the network strip (six frames); on_chosen gets the entry picked in
  // the list ("<disconnected>" or an SSID). The list starts with "<disconnected>" alone.
  NetworkIndicator(wxWindow* parent, std::vector<wxBitmap> frames, bool kiosk_mode,
                   ChoicePopup::Callback on_chosen);

  // signal_percent: empty while unknown; online: the connectivity check's verdict.
  void SetSignal(std::optional<int> signal_percent, bool online,
                 const std::vector<Wlan::Network>& networks);
  // The list's entries, their names for assistive technology, and the button's state.
  void SetNetworks(const std::vector<Wlan::Network>& networks, bool online);

  ChoicePopup& popup() { return *popup_; }

 private:
  void OnClick(wxCommandEvent& event);
  void Describe(const std::vector<Wlan::Network>& networks, bool online);

  IndicatorFrames frames_;
  int logged_signal_ = 0;
  ChoicePopup* popup_ = nullptr;  // a child of the button
};

}  // namespace opl
