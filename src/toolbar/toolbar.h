// Toolbar: the system's own strip along the bottom of the display area (logo,
// loading animation, clock, power, network and volume buttons, quit button),
// its two pop-ups, the quit and WiFi dialogs and the connectivity monitor.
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

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "toolbar/accessibility.h"
#include "toolbar/service_reader.h"
#include "toolbar/spinner.h"
#include "toolbar/toolbar_host.h"
#include "toolbar/toolbar_math.h"
#include "util/error.h"
#include "wlan/wlan.h"

class wxBitmapButton;
class wxInputStream;
class wxMouseEvent;
class wxStaticBitmap;
class wxStaticText;
class wxTopLevelWindow;

namespace opl {

// A wxWidgets text as UTF-8; empty when it does not convert.
std::string ToUtf8(const wxString& text);

// The caption of every quit dialog.
inline constexpr char kQuitCaption[] = "Quit Orvanta Proctorium";

// The endpoint named by OPL_CONNECTIVITY_CHECK, else the built-in one; a
// malformed value is logged and ignored.
Endpoint ConnectivityEndpointFromEnvironment();

class Toolbar : public wxFrame {
 public:
  // Creates the WLAN controller; Wlan::Create on this machine, a fake in tests.
  using WlanFactory =
      std::function<Result<std::unique_ptr<Wlan>>(Wlan::ChangedCallback, Wlan::ConnStatusCallback)>;

  class Popup;
  class ChoicePopup;
  class SliderPopup;

  // Asks the connectivity endpoint every 5 seconds on its own thread.
  class NetworkMonitor {
   public:
    explicit NetworkMonitor(Endpoint endpoint);
    ~NetworkMonitor();  // returns once a running check has finished
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // The result of the latest check; offline until the first check succeeds.
    bool IsOnline() const { return online_.load(); }
    // One check: GET /generate_204; any 1xx, 2xx or 3xx answer is online.
    bool CheckConnectivity();

   private:
    void Run();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> online_{false};
    const Endpoint endpoint_;
  };

  // Reads kiosk mode, the display area and the quit password through the host.
  // A resource missing from the store throws out of here (it is compiled in).
  explicit Toolbar(ToolbarHost& host, WlanFactory wlan_factory = &Wlan::Create);
  ~Toolbar() override;
  bool Destroy() override;

  // Plays and shows (on) or stops and hides (off) the loading animation.
  void ToggleLoading(bool on);
  // The edge of the toolbar's icons; the strip is twice as high.
  int GetIconSize() const { return icon_size_; }

  // The WLAN controller's callbacks: any thread; they post to the user-interface thread.
  void OnWlanChanged();
  void OnWlanConnStatus(const std::string& ssid, const Error& error);

  // Moves a window to the middle of the display area, keeping its size.
  void CentreOnDisplayArea(wxTopLevelWindow& window) const;

  // Keyboard: F6 from a page hands the focus to the strip's first control
  // (from = that page's window, where Escape returns); F6 in the strip or a
  // pop-up hands it on through the leave callback (+1 forward, -1 back).
  using LeaveCallback = std::function<void(int direction)>;
  void SetLeaveCallback(LeaveCallback leave) { leave_ = std::move(leave); }
  void TakeFocus(wxTopLevelWindow* from);

 private:
  // Lets the WLAN callbacks reach the toolbar only while it is alive.
  struct CallbackGate {
    std::mutex mutex;
    Toolbar* toolbar = nullptr;
  };

  std::unique_ptr<wxInputStream> OpenResource(const char* name, const char* extension) const;
  wxBitmap LoadBitmap(const char* name) const;
  std::vector<wxBitmap> LoadIconStrip(const char* name) const;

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
  Spinner* loading_ = nullptr;
  wxStaticBitmap* power_ = nullptr;
  std::vector<wxBitmap> power_icons_;
  int last_battery_ = 0;
  ChoicePopup* network_popup_ = nullptr;
  std::vector<wxBitmap> network_icons_;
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

// A small frame just above its button showing one control; it hides itself 5
// seconds after the pointer has left the control.
class Toolbar::Popup : public wxFrame {
 public:
  Popup(wxWindow* button, bool kiosk_mode);
  ~Popup() override = default;
  bool Destroy() override;
  // Places the pop-up over its button and restarts the auto-hide timer, showing or hiding.
  bool Show(bool show = true) override;

  wxWindow* GetContent() const { return content_; }
  // Gives the keyboard to the control; the pop-up then stays until it is
  // closed (Escape, its button) rather than hiding by itself.
  void FocusContent();

 protected:
  void SetContent(wxWindow* window);

 private:
  void OnTimer(wxTimerEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);

  wxTimer timer_;
  wxWindow* content_ = nullptr;
};

// The list of WiFi networks.
class Toolbar::ChoicePopup : public Toolbar::Popup {
 public:
  using Callback = std::function<void(const std::string& entry)>;

  ChoicePopup(wxWindow* button, bool kiosk_mode, Callback callback);
  ~ChoicePopup() override = default;

  // Replaces the entries (UTF-8) and selects one; the pop-up keeps its place.
  void SetChoices(const std::vector<std::string>& entries, int selection);

 private:
  void OnChoice(wxCommandEvent& event);

  Callback callback_;
};

// The volume slider; reports every position while it is dragged.
class Toolbar::SliderPopup : public Toolbar::Popup {
 public:
  using Callback = std::function<void(int value)>;

  SliderPopup(wxWindow* button, bool kiosk_mode, Callback callback, int minimum, int maximum);
  ~SliderPopup() override = default;

 private:
  void OnSlider(wxCommandEvent& event);

  Callback callback_;
};

}  // namespace opl
