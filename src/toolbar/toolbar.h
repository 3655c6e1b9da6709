// Toolbar: the system's own strip along the bottom of the display area (logo,
// loading animation, clock, power, network and volume buttons, quit button);
// it owns its two pop-ups (popups.h), the connectivity monitor
// (network_monitor.h) and the reader of the desktop services, and shows the
// WiFi dialogs (dialogs.cc) and the quit flow (quit_prompt.h).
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
#include <wx/weakref.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolbar/accessibility.h"
#include "toolbar/images.h"
#include "toolbar/layout_indicator.h"
#include "toolbar/network_monitor.h"
#include "toolbar/popups.h"
#include "toolbar/service_reader.h"
#include "toolbar/spinner.h"
#include "toolbar/toolbar_host.h"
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
  using LeaveCallback = std::function<void(int direction)>;
  void SetLeaveCallback(LeaveCallback leave) { leave_ = std::move(leave); }
  void TakeFocus(wxTopLevelWindow* from);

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

  // Lets the WLAN callbacks reach the toolbar only while it is alive.
  struct CallbackGate {
    std::mutex mutex;
    Toolbar* toolbar = nullptr;
  };

  void OnTimer(wxTimerEvent& event);
  void OnReadingsLate(wxTimerEvent& event);
  void OnReadings(const ServiceReader::Readings& readings);
  void UpdateClock();
  // rssi: empty without a WLAN controller.
  void UpdateNetwork(std::optional<int32_t> rssi);
  // Empty: the service did not answer, the indicator shows "unknown".
  void UpdatePower(std::optional<int> power);
  void UpdateVolume(std::optional<int> volume);
  void RefreshNetworkList();
  void ShowConnectionResult(const std::string& ssid, const Error& error);

  void OnNetworkButton(wxCommandEvent& event);
  void OnVolumeButton(wxCommandEvent& event);
  void OnQuitButton(wxCommandEvent& event);
  void OnNetworkChosen(const std::string& entry);
  void OnVolumeChosen(int value);

  // Names, roles and keys for assistive technology and the keyboard
  // (toolbar_access.cc).
  void MakeAccessible();
  bool OnStripKey(const GdkEventKey& key);
  bool OnPopupKey(Popup& popup, wxWindow& button, const GdkEventKey& key);
  void LeaveStrip(int direction);
  void DescribePower(std::optional<int> power_status);
  void DescribeNetwork();
  void DescribeNetworkList(const std::vector<Wlan::Network>& networks);
  void DescribeVolume(std::optional<int> volume);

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
  wxStaticBitmap* power_ = nullptr;
  std::vector<wxBitmap> power_icons_;
  int last_battery_ = 0;
  ChoicePopup* network_popup_ = nullptr;
  std::vector<wxBitmap> network_icons_;
  wxBitmap network_unknown_;  // greyed: no WLAN controller
  wxBitmapButton* network_button_ = nullptr;
  // Declared in this order so that destruction frees the volume icons, then
  // stops the monitor, then deletes the WLAN controller.
  Result<std::unique_ptr<Wlan>> wlan_;
  int64_t last_scan_ = 0;  // monotonic ns; 0 = never
  int last_signal_ = 0;
  NetworkMonitor monitor_;
  SliderPopup* volume_popup_ = nullptr;
  std::vector<wxBitmap> volume_icons_;
  wxBitmapButton* volume_button_ = nullptr;
  // The frame each indicator shows; every control starts on frame 0.
  int shown_power_frame_ = 0;
  int shown_network_frame_ = 0;
  int shown_volume_frame_ = 0;
  // Greyed frame 0, shown while a service's state is unknown.
  wxBitmap power_unknown_;
  wxBitmap volume_unknown_;
  std::optional<int> last_volume_;  // the latest reading; empty: unknown
  bool sync_slider_ = false;        // the open slider waits for a fresh reading
  // Fires when a round of readings is overdue: its indicators show "unknown".
  wxTimer late_timer_;
  // Last: stopped first, before the WLAN controller it reads goes away.
  std::unique_ptr<ServiceReader> reader_;
  LeaveCallback leave_;
  wxWeakRef<wxTopLevelWindow> return_to_;  // the page the keyboard came from
};

}  // namespace opl
