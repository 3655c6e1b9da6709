// Toolbar: the system's own strip along the bottom of the display area (logo,
// loading animation, clock, the power, network and volume indicators, quit
// button). It composes the indicators (power_indicator.h, network_indicator.h,
// volume_indicator.h, each with its pop-up), owns the WLAN controller, the
// connectivity monitor (network_monitor.h) and the reader of the desktop
// services, and runs the WiFi dialogs (wifi_dialogs.h) and the quit flow
// (quit_prompt.h).
//
// Threads: everything here runs on the user-interface thread, except
// OnWlanChanged and OnWlanConnStatus, which the WLAN controller calls from any
// thread and which only post work to the user-interface thread, the
// NetworkMonitor's own thread, which touches only its two atomics and the
// logger, and the ServiceReader's thread, which reads the desktop services and
// posts what it read to the user-interface thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolbar/accessibility.h"
#include "toolbar/images.h"
#include "toolbar/layout_indicator.h"
#include "toolbar/network_indicator.h"
#include "toolbar/network_monitor.h"
#include "toolbar/power_indicator.h"
#include "toolbar/service_reader.h"
#include "toolbar/spinner.h"
#include "toolbar/strip_keys.h"
#include "toolbar/toolbar_host.h"
#include "toolbar/volume_indicator.h"
#include "util/error.h"
#include "wlan/wlan.h"

class wxBitmapButton;
class wxStaticBitmap;
class wxStaticText;
class wxTopLevelWindow;

namespace opl {

class Toolbar : public wxFrame {
 public:
  // Where the strip stands on the screen (its top-left corner); lives as long
  // as the strip.
  const wxPoint& place() const { return place_; }
  // Creates the WLAN controller; Wlan::Create on this machine, a fake in tests.
  using WlanFactory =
      std::function<Result<std::unique_ptr<Wlan>>(Wlan::ChangedCallback, Wlan::ConnStatusCallback)>;

  // Builds the strip and shows nothing yet; reads kiosk mode and the display
  // area through the host. An image missing from the resource store or not
  // decoding (they are compiled in) is an error, and no window is made.
  static Result<Toolbar*> Build(ToolbarHost& host, const WlanFactory& wlan_factory = &Wlan::Create);
  ~Toolbar() override;
  bool Destroy() override;

  // Plays and shows (on) or stops and hides (off) the loading animation.
  void ToggleLoading(bool on);
  // The edge of the toolbar's icons; the strip is twice as high.
  int GetIconSize() const { return icon_size_; }

  // The WLAN controller's callbacks: any thread; they post to the user-interface thread.
  void OnWlanChanged();
  void OnWlanConnStatus(const std::string& ssid, const Error& error);

  // The edge of the toolbar's icons on this display with the desktop's text
  // scale; the strip is StripHeight of it.
  static int IconSizeOnThisDisplay();

  // Keyboard: F6 from a page hands the focus to the strip's first control
  // (from = that page's window, where Escape returns); F6 in the strip or a
  // pop-up hands it on through the leave callback (+1 forward, -1 back).
  using LeaveCallback = StripKeys::LeaveCallback;
  void SetLeaveCallback(LeaveCallback leave) { keys_->SetLeaveCallback(std::move(leave)); }
  void TakeFocus(wxTopLevelWindow* from) { keys_->TakeFocus(from); }

 private:
  // The toolbar's pictures, decoded before any window is made.
  struct Images {
    wxBitmap logo;
    wxBitmap quit;
    std::vector<AnimationFrame> loading;
    std::vector<wxBitmap> power;
    std::vector<wxBitmap> network;
    std::vector<wxBitmap> volume;
  };
  static Result<Images> LoadImages(int icon_size);

  Toolbar(ToolbarHost& host, const WlanFactory& wlan_factory, int icon_size, Images images);
  void CreateWlan(const WlanFactory& wlan_factory);
  void PlaceStrip();
  void AddControls(Images images);
  void MakeAccessible();
  void StartRefresh();

  // Lets the WLAN callbacks reach the toolbar only while it is alive.
  struct CallbackGate {
    std::mutex mutex;
    Toolbar* toolbar = nullptr;
  };

  void OnTimer(wxTimerEvent& event);
  void OnReadingsLate(wxTimerEvent& event);
  void OnReadings(const ServiceReader::Readings& readings);
  void UpdateClock();
  bool IsOnline() const { return monitor_.IsOnline(); }
  std::vector<Wlan::Network> Networks() const;
  void RefreshNetworkList();
  void ShowConnectionResult(const std::string& ssid, const Error& error);

  void OnQuitButton(wxCommandEvent& event);
  void OnNetworkChosen(const std::string& entry);

  ToolbarHost& host_;
  std::shared_ptr<CallbackGate> gate_;

  int icon_size_ = 0;
  wxPoint place_;  // top-left corner of the strip on the screen
  wxTimer timer_;
  wxStaticBitmap* logo_ = nullptr;
  wxBitmapButton* quit_button_ = nullptr;
  wxStaticText* clock_ = nullptr;
  LayoutIndicator* layout_ = nullptr;
  Spinner* loading_ = nullptr;
  PowerIndicator* power_ = nullptr;
  NetworkIndicator* network_ = nullptr;
  bool wifi_unknown_logged_ = false;
  VolumeIndicator* volume_ = nullptr;
  // Declared in this order so that destruction stops the monitor, then
  // deletes the WLAN controller.
  Result<std::unique_ptr<Wlan>> wlan_;
  int64_t last_scan_ = 0;  // monotonic ns; 0 = never
  NetworkMonitor monitor_;
  // Fires when a round of readings is overdue: its indicators show "unknown".
  wxTimer late_timer_;
  std::unique_ptr<StripKeys> keys_;
  // Last: stopped first, before the WLAN controller it reads goes away.
  std::unique_ptr<ServiceReader> reader_;
};

}  // namespace opl
