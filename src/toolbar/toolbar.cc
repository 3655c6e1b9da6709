#include "toolbar/toolbar.h"

#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "toolbar/accessibility.h"
#include "toolbar/images.h"
#include "toolbar/program_buttons.h"
#include "toolbar/quit_prompt.h"
#include "toolbar/toolbar_math.h"
#include "toolbar/wifi_dialogs.h"
#include "toolbar/window_place.h"
#include "util/clock.h"
#include "util/i18n.h"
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

// A round of readings not back by then shows its indicators as unknown. Every
// read has a timeout of its own far below this; it catches what has none.
constexpr int kReadingsLateMs = 3000;

// The strip's background.
wxColour Background() { return {236, 236, 236, 255}; }

// Frames of the indicators' icon strips.
constexpr size_t kPowerFrames = 6;
constexpr size_t kNetworkFrames = 6;
constexpr size_t kVolumeFrames = 5;

long StyleFor(bool kiosk_mode) {
  // The strip has neither caption nor border: without wxBORDER_NONE a window
  // manager would still frame it and push its content off the bottom edge.
  return wxFRAME_TOOL_WINDOW | wxBORDER_NONE | (kiosk_mode ? wxSTAY_ON_TOP : 0);
}

}  // namespace

int Toolbar::IconSizeOnThisDisplay() {
  return ToolbarIconSize(wxDisplay(0u).GetGeometry().GetHeight(), DesktopTextScale());
}

Result<Toolbar::Images> Toolbar::LoadImages(int icon_size) {
  Images images;
  images.logo = LoadResourceBitmap("logo", icon_size);
  images.quit = LoadResourceBitmap("quit", icon_size);
  // Composed over the strip's background.
  images.loading = LoadAnimation(icon_size, Background());
  images.power = LoadIconStrip("power", icon_size);
  images.network = LoadIconStrip("network", icon_size);
  images.volume = LoadIconStrip("volume", icon_size);
  const struct {
    const char* name;
    bool ok;
  } checks[] = {
      {"logo", images.logo.IsOk()},
      {"quit", images.quit.IsOk()},
      {"loading", !images.loading.empty()},
      {"power", images.power.size() == kPowerFrames},
      {"network", images.network.size() == kNetworkFrames},
      {"volume", images.volume.size() == kVolumeFrames},
  };
  for (const auto& check : checks) {
    if (!check.ok) {
      return Error(
          Error::kFailedToOpenFile,
          StringFormat("toolbar image %s%d missing or not decodable", check.name, icon_size));
    }
  }
  return images;
}

Result<Toolbar*> Toolbar::Build(ToolbarHost& host, const WlanFactory& wlan_factory) {
  const int icon_size = IconSizeOnThisDisplay();
  Result<Images> images = LoadImages(icon_size);
  if (!images.ok()) return images.error();
  return new Toolbar(host, wlan_factory, icon_size, std::move(images.value()));
}

Toolbar::Toolbar(ToolbarHost& host, const WlanFactory& wlan_factory, int icon_size, Images images)
    : host_(host),
      gate_(std::make_shared<CallbackGate>()),
      icon_size_(icon_size),
      monitor_(ConnectivityEndpointFromEnvironment()) {
  wxFrame::Create(nullptr, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(0, 0),
                  StyleFor(host_.IsKioskMode()), "frame");
  timer_.SetOwner(this);
  // In a right-to-left language the strip reads from the right: the logo at
  // the right end, the quit button at the left.
  if (gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL) {
    SetLayoutDirection(wxLayout_RightToLeft);
  }
  gate_->toolbar = this;
  CreateWlan(wlan_factory);
  SetBackgroundColour(Background());
  PlaceStrip();
  AddControls(std::move(images));
  MakeAccessible();
  StartRefresh();
  Layout();
}

void Toolbar::CreateWlan(const WlanFactory& wlan_factory) {
  wlan_ = wlan_factory(
      [gate = gate_] {
        std::lock_guard lock(gate->mutex);
        if (gate->toolbar != nullptr) gate->toolbar->OnWlanChanged();
      },
      [gate = gate_](const std::string& ssid, const Error& error) {
        std::lock_guard lock(gate->mutex);
        if (gate->toolbar != nullptr) gate->toolbar->OnWlanConnStatus(ssid, error);
      });
  // A lab machine without WiFi is normal: a warning, once.
  if (!wlan_.ok())
    LogWarning("failed to create WLAN controller: %s", ToString(wlan_.error()).c_str());
}

void Toolbar::PlaceStrip() {
  const wxRect area = host_.GetDisplayArea();
  place_ = wxPoint(area.x, area.y + area.height - StripHeight(icon_size_));
  SetSize(place_.x, place_.y, area.width, StripHeight(icon_size_));
  // Also when mapped, so that the toolkit's idea of where the strip is (which
  // places the pop-ups) cannot stay behind at the corner where it was made.
  MoveToPlaceWhenMapped(*this, &place_);
}

void Toolbar::AddControls(Images images) {
  const int s = icon_size_;
  const bool kiosk = host_.IsKioskMode();
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(sizer);

  logo_ = new wxStaticBitmap(this, wxID_ANY, images.logo);
  sizer->Add(logo_, 0, wxLEFT | wxTOP, s / 2 + 2);
  AddProgramButtons(*this, *sizer, s, host_);

  sizer->AddStretchSpacer(1);

  loading_ = new Spinner(this, std::move(images.loading));
  ToggleLoading(false);
  sizer->Add(loading_, 0, wxRIGHT | wxTOP, s / 2);

  layout_ = new LayoutIndicator(this, s);
  sizer->Add(layout_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, s / 2);

  clock_ = new wxStaticText(this, wxID_ANY, "00:00");
  clock_->SetFont(
      wxFont(wxSize(0, (2 * s) / 3), wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  clock_->SetForegroundColour(*wxBLACK);
  sizer->Add(clock_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, s / 2);

  power_ = new PowerIndicator(this, std::move(images.power));
  sizer->Add(power_, 0, wxRIGHT | wxTOP, s / 2);

  network_ = new NetworkIndicator(this, std::move(images.network), kiosk,
                                  [this](const std::string& entry) { OnNetworkChosen(entry); });
  sizer->Add(network_, 0, wxRIGHT | wxTOP, s / 2 - 4);

  volume_ = new VolumeIndicator(this, std::move(images.volume), kiosk,
                                {.set_level = [this](int level) { reader_->SetVolume(level); },
                                 .read_level = [this] { reader_->Request(false); }});
  sizer->Add(volume_, 0, wxRIGHT | wxTOP, s / 2 - 4);

  quit_button_ = new wxBitmapButton(this, wxID_ANY, images.quit);
  sizer->Add(quit_button_, 0, wxRIGHT | wxTOP, s / 2 - 4);
  quit_button_->Bind(wxEVT_BUTTON, &Toolbar::OnQuitButton, this);
}

void Toolbar::MakeAccessible() {
  NameMessageDialogsByTitle();
  SetAccessibleName(*this, Tr("Toolbar"));
  SetAccessibleName(*logo_, "Orvanta Pallock");
  SetAccessibleRole(*logo_, ATK_ROLE_IMAGE);
  SetAccessibleName(*loading_, Tr("Loading"));
  SetAccessibleRole(*loading_, ATK_ROLE_ANIMATION);
  // The clock's name is its text.
  SetAccessibleDescription(*clock_, Tr("Time"));
  SetAccessibleName(*quit_button_, Tr("Quit"));
  SetAccessibleDescription(*quit_button_, Tr("End the exam session"));
  keys_ =
      std::make_unique<StripKeys>(*this, *network_,
                                  std::vector<StripKeys::PopupOf>{{&network_->popup(), network_},
                                                                  {&volume_->popup(), volume_}});
}

void Toolbar::StartRefresh() {
  reader_ = std::make_unique<ServiceReader>(
      wlan_.ok() ? wlan_.value().get() : nullptr,
      [gate = gate_](const ServiceReader::Readings& readings) {
        std::lock_guard lock(gate->mutex);
        if (gate->toolbar != nullptr)
          gate->toolbar->CallAfter(
              [toolbar = gate->toolbar, readings] { toolbar->OnReadings(readings); });
      });
  late_timer_.SetOwner(this);
  Bind(wxEVT_TIMER, &Toolbar::OnReadingsLate, this, late_timer_.GetId());

  timer_.Start(RefreshMs());
  Bind(wxEVT_TIMER, &Toolbar::OnTimer, this, timer_.GetId());
  // Fill every indicator as soon as the event loop runs, not 5 seconds later.
  QueueEvent(new wxTimerEvent(timer_));
}

Toolbar::~Toolbar() {
  // From here on the WLAN controller's threads post nothing to this window.
  std::lock_guard lock(gate_->mutex);
  gate_->toolbar = nullptr;
}

bool Toolbar::Destroy() {
  timer_.Stop();
  late_timer_.Stop();
  return wxFrame::Destroy();
}

void Toolbar::ToggleLoading(bool on) {
  if (on) {
    // Laid out with the others before its first frame is painted.
    loading_->Show();
    Layout();
    loading_->Play();
    return;
  }
  loading_->Stop();
  loading_->Hide();
}

// The clock is read here; everything that asks another process is read by the
// ServiceReader, whose results arrive in OnReadings.
void Toolbar::OnTimer(wxTimerEvent&) {
  if (!quit_button_->IsEnabled()) {
    LogDebug("toolbar refresh paused: a quit dialog is open");
    return;
  }
  UpdateClock();
  bool scan = false;
  if (wlan_.ok()) {
    const int64_t now = MonotonicNanos();
    if (last_scan_ == 0 || now - last_scan_ > kScanInterval) {
      last_scan_ = now;
      scan = true;
    }
  }
  reader_->Request(scan);
  if (!late_timer_.IsRunning()) late_timer_.StartOnce(kReadingsLateMs);
}

void Toolbar::OnReadings(const ServiceReader::Readings& readings) {
  late_timer_.Stop();
  if (IsBeingDeleted()) return;
  if (wlan_.ok()) {
    network_->SetSignal(readings.rssi ? SignalPercent(*readings.rssi) : 100, IsOnline(),
                        Networks());
  } else {
    // Without a controller nothing is known of WiFi: no bars, greyed.
    if (!wifi_unknown_logged_) LogInfo("WiFi state is unknown: no WLAN controller");
    wifi_unknown_logged_ = true;
    network_->SetSignal(std::nullopt, IsOnline(), Networks());
  }
  power_->SetState(readings.power);
  volume_->SetReading(readings.volume);
  // Wall time shows a service that is slow to answer; CPU time what the reads
  // themselves cost. Both are spent on the reader's thread.
  LogDebug("toolbar refresh took %.2f ms (%.2f ms CPU)", readings.took_ms, readings.cpu_ms);
}

void Toolbar::OnReadingsLate(wxTimerEvent&) {
  LogDebug("desktop services have not answered for %d ms", kReadingsLateMs);
  power_->SetState(std::nullopt);
  volume_->ShowUnknown();
}

void Toolbar::UpdateClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const wxString label = wxString::Format("%02d:%02d", local.tm_hour, local.tm_min);
  if (clock_->GetLabel() != label) clock_->SetLabel(label);
}

std::vector<Wlan::Network> Toolbar::Networks() const {
  return wlan_.ok() ? wlan_.value()->GetNetworks() : std::vector<Wlan::Network>();
}

void Toolbar::OnWlanChanged() {
  CallAfter([this] { RefreshNetworkList(); });
}

void Toolbar::RefreshNetworkList() {
  if (IsBeingDeleted() || !wlan_.ok()) return;
  network_->SetNetworks(Networks(), IsOnline());
}

void Toolbar::OnWlanConnStatus(const std::string& ssid, const Error& error) {
  CallAfter([this, ssid, error] { ShowConnectionResult(ssid, error); });
}

void Toolbar::ShowConnectionResult(const std::string& ssid, const Error& error) {
  if (IsBeingDeleted()) return;
  opl::ShowConnectionResult(this, ssid, error);
}

void Toolbar::OnQuitButton(wxCommandEvent&) {
  if (!quit_button_->IsEnabled()) return;
  // Disabled = a quit flow runs; the periodic refresh pauses meanwhile.
  quit_button_->Disable();
  if (MayEndSession(host_, WithoutPassword::kConfirm)) {
    host_.Quit(QuitReason::kToolbar);  // the button stays disabled: the session is ending
    return;
  }
  quit_button_->Enable();
}

void Toolbar::OnNetworkChosen(const std::string& entry) {
  if (!wlan_.ok()) return;
  Wlan& controller = *wlan_.value();
  if (entry == Tr(kDisconnectedEntry)) {
    controller.Disconnect();
    return;
  }
  // A network that has vanished from the list is assumed to need a password.
  bool needs_password = true;
  for (const Wlan::Network& network : controller.GetNetworks()) {
    if (network.ssid == entry) {
      needs_password = network.needs_password;
      break;
    }
  }
  if (!needs_password) {
    controller.Connect(entry, std::string());
    return;
  }
  const std::optional<std::string> password = AskWifiPassword(entry, host_.GetDisplayArea());
  if (!password) {
    // Put the list back on the network that is really connected.
    CallAfter([this] { RefreshNetworkList(); });
    return;
  }
  controller.Connect(entry, *password);
}

}  // namespace opl
