#include "toolbar/toolbar.h"

#include <time.h>
#include <wx/animate.h>
#include <wx/bmpbuttn.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/generic/animate.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/desktop.h"
#include "toolbar/images.h"
#include "util/log.h"

namespace opl {
namespace {

constexpr int kRefreshMs = 5000;

// OPL_TOOLBAR_REFRESH_MS shortens the refresh for long-run measurements, which
// play hours of an exam in minutes; anything but a number from 10 to 5000 is ignored.
int RefreshMs() {
  const char* value = std::getenv("OPL_TOOLBAR_REFRESH_MS");
  if (value == nullptr) return kRefreshMs;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  return (*value != '\0' && *end == '\0' && ms >= 10 && ms <= kRefreshMs) ? static_cast<int>(ms)
                                                                          : kRefreshMs;
}

constexpr int64_t kScanInterval = 120'000'000'000;  // ns between WLAN scan requests

int64_t MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Hands a frame to its control only when it differs from the one shown: GTK
// converts the bitmap again on every set.
template <typename Setter>
void ShowFrame(const std::vector<wxBitmap>& icons, int frame, int& shown, Setter set) {
  if (frame == shown) return;
  set(icons[frame]);
  shown = frame;
}

long StyleFor(bool kiosk_mode) {
  // The strip has neither caption nor border: without wxBORDER_NONE a window
  // manager would still frame it and push its content off the bottom edge.
  return wxFRAME_TOOL_WINDOW | wxBORDER_NONE | (kiosk_mode ? wxSTAY_ON_TOP : 0);
}

}  // namespace

Toolbar::Toolbar(ToolbarHost& host, WlanFactory wlan_factory)
    : host(host),
      gate(std::make_shared<CallbackGate>()),
      monitor(ConnectivityEndpointFromEnvironment()) {
  Create(nullptr, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(0, 0),
         StyleFor(host.IsKioskMode()), "frame");
  timer.SetOwner(this);

  gate->toolbar = this;
  wlan = wlan_factory(
      [gate = gate] {
        std::lock_guard lock(gate->mutex);
        if (gate->toolbar != nullptr) gate->toolbar->OnWlanChanged();
      },
      [gate = gate](const std::string ssid, const Error error) {
        std::lock_guard lock(gate->mutex);
        if (gate->toolbar != nullptr) gate->toolbar->OnWlanConnStatus(ssid, error);
      });
  if (!wlan.ok()) LogError("failed to create WLAN controller: %s", ToString(wlan.error()).c_str());

  iconSize = IconSizeForDisplayHeight(wxDisplay(0u).GetGeometry().GetHeight());
  const int s = iconSize;
  SetBackgroundColour(wxColour(236, 236, 236, 255));
  const wxRect area = host.GetDisplayArea();
  SetSize(area.x, area.y + area.height - 2 * s, area.width, 2 * s);

  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(sizer);

  logo = new wxStaticBitmap(this, wxID_ANY, LoadBitmap("logo"));
  sizer->Add(logo, 0, wxLEFT | wxTOP, s / 2 + 2);

  sizer->AddStretchSpacer(1);

  wxAnimation animation = wxGenericAnimationCtrl::CreateCompatibleAnimation();
  OPL_CHECK_MSG(LoadAnimation(iconSize, animation), "cannot decode the loading animation");
  loading = new wxGenericAnimationCtrl(this, wxID_ANY, animation, wxDefaultPosition, wxDefaultSize,
                                       wxBORDER_NONE);
  ToggleLoading(false);
  sizer->Add(loading, 0, wxRIGHT | wxTOP, s / 2);

  clock = new wxStaticText(this, wxID_ANY, "00:00");
  clock->SetFont(
      wxFont(wxSize(0, (2 * s) / 3), wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  clock->SetForegroundColour(*wxBLACK);
  sizer->Add(clock, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, s / 2);

  powerIcons = LoadIconStrip("power");
  OPL_CHECK_MSG(powerIcons.size() == 6, "the power strip must hold 6 icons");
  power = new wxStaticBitmap(this, wxID_ANY, powerIcons[0]);
  sizer->Add(power, 0, wxRIGHT | wxTOP, s / 2);

  networkIcons = LoadIconStrip("network");
  OPL_CHECK_MSG(networkIcons.size() == 6, "the network strip must hold 6 icons");
  networkButton = new wxBitmapButton(this, wxID_ANY, networkIcons[0]);
  sizer->Add(networkButton, 0, wxRIGHT | wxTOP, s / 2 - 4);
  networkPopup = new ChoicePopup(networkButton, host.IsKioskMode(),
                                 [this](const std::string& entry) { OnNetworkChosen(entry); });
  networkPopup->SetChoices({kDisconnectedEntry}, 0);

  volumeIcons = LoadIconStrip("volume");
  OPL_CHECK_MSG(volumeIcons.size() == 5, "the volume strip must hold 5 icons");
  volumeButton = new wxBitmapButton(this, wxID_ANY, volumeIcons[0]);
  sizer->Add(volumeButton, 0, wxRIGHT | wxTOP, s / 2 - 4);
  volumePopup = new SliderPopup(
      volumeButton, host.IsKioskMode(), [this](int value) { OnVolumeChosen(value); }, 0, 100);

  quitButton = new wxBitmapButton(this, wxID_ANY, LoadBitmap("quit"));
  sizer->Add(quitButton, 0, wxRIGHT | wxTOP, s / 2 - 4);

  networkButton->Bind(wxEVT_BUTTON, &Toolbar::OnNetworkButton, this);
  volumeButton->Bind(wxEVT_BUTTON, &Toolbar::OnVolumeButton, this);
  quitButton->Bind(wxEVT_BUTTON, &Toolbar::OnQuitButton, this);

  timer.Start(RefreshMs());
  Bind(wxEVT_TIMER, &Toolbar::OnTimer, this, timer.GetId());
  // Fill every indicator as soon as the event loop runs, not 5 seconds later.
  QueueEvent(new wxTimerEvent(timer));

  Layout();
}

Toolbar::~Toolbar() {
  // From here on the WLAN controller's threads post nothing to this window.
  std::lock_guard lock(gate->mutex);
  gate->toolbar = nullptr;
}

bool Toolbar::Destroy() {
  timer.Stop();
  return wxFrame::Destroy();
}

std::unique_ptr<wxInputStream> Toolbar::OpenResource(const char* name,
                                                     const char* extension) const {
  return OpenResourceStream(name, iconSize, extension);
}

wxBitmap Toolbar::LoadBitmap(const char* name) const { return LoadResourceBitmap(name, iconSize); }

std::vector<wxBitmap> Toolbar::LoadIconStrip(const char* name) const {
  return opl::LoadIconStrip(name, iconSize);
}

void Toolbar::ToggleLoading(bool on) {
  if (on) {
    // Shown and laid out before it plays: playing draws the first frame at
    // once, and a control that is not yet in place would draw it elsewhere.
    loading->Show();
    Layout();
    loading->Play();
    return;
  }
  loading->Stop();
  loading->Hide();
}

void Toolbar::OnTimer(wxTimerEvent&) {
  if (!quitButton->IsEnabled()) return;  // a quit dialog is open
  // Wall time shows stalls of the user-interface thread; CPU time shows what
  // the refresh itself costs when the machine is busy with other work.
  const auto start = std::chrono::steady_clock::now();
  const int64_t start_cpu = ThreadCpuNs();
  UpdateClock();
  UpdateNetwork();
  UpdatePower();
  UpdateVolume(-1);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  LogDebug("toolbar refresh took %.2f ms (%.2f ms CPU)", took.count(),
           static_cast<double>(ThreadCpuNs() - start_cpu) / 1e6);
}

void Toolbar::UpdateClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const wxString label = wxString::Format("%02d:%02d", local.tm_hour, local.tm_min);
  if (clock->GetLabel() != label) clock->SetLabel(label);
}

void Toolbar::UpdatePower() {
  const int p = GetPowerStatus();
  if (p != lastBattery) {
    LogInfo("battery charge is %d%%, %s external power", std::abs(p), p <= 0 ? "on" : "no");
    lastBattery = p;
  }
  ShowFrame(powerIcons, PowerFrame(p), shownPowerFrame,
            [this](const wxBitmap& icon) { power->SetBitmap(icon); });
}

void Toolbar::UpdateNetwork() {
  int s = 100;
  if (wlan.ok()) {
    const int64_t now = MonotonicNow();
    if (lastScan == 0 || now - lastScan > kScanInterval) {
      lastScan = now;
      wlan.value()->Scan();
    }
    s = SignalPercent(wlan.value()->GetRssi());
  }
  if (s != lastSignal) {
    LogInfo("WiFi signal strength is %d%%", s);
    lastSignal = s;
  }
  ShowFrame(networkIcons, NetworkFrame(s, monitor.IsOnline()), shownNetworkFrame,
            [this](const wxBitmap& icon) { networkButton->SetBitmapLabel(icon); });
}

void Toolbar::UpdateVolume(int volume) {
  if (volume < 0) volume = GetVolume();
  ShowFrame(volumeIcons, VolumeFrame(volume), shownVolumeFrame,
            [this](const wxBitmap& icon) { volumeButton->SetBitmapLabel(icon); });
}

void Toolbar::OnWlanChanged() {
  CallAfter([this] { RefreshNetworkList(); });
}

void Toolbar::RefreshNetworkList() {
  if (IsBeingDeleted() || !wlan.ok()) return;
  const NetworkChoices choices = MakeNetworkChoices(wlan.value()->GetNetworks());
  networkPopup->SetChoices(choices.entries, choices.selection);
}

void Toolbar::OnWlanConnStatus(const std::string& ssid, const Error& error) {
  CallAfter([this, ssid, error] { ShowConnectionResult(ssid, error); });
}

void Toolbar::OnNetworkButton(wxCommandEvent&) { networkPopup->Show(!networkPopup->IsShown()); }

void Toolbar::OnVolumeButton(wxCommandEvent&) {
  if (volumePopup->IsShown()) {
    volumePopup->Show(false);
    return;
  }
  static_cast<wxSlider*>(volumePopup->GetContent())->SetValue(GetVolume());
  volumePopup->Show(true);
}

void Toolbar::OnVolumeChosen(int value) {
  SetVolume(value);
  UpdateVolume(value);
}

}  // namespace opl
