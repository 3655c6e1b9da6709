// toolbar_harness: the real toolbar in a small application, for end-to-end
// tests and screenshots on a virtual display. The host is a fake that logs
// "quit requested (aborted=%d)"; the WLAN controller is the real one or, with
// --network, a fake with the given networks.
//
//   toolbar_harness [--kiosk] [--quit-password TEXT] [--rssi DBM]
//                   [--network SSID,open|secured[,connected]]... [--wlan-password TEXT]
//
// Commands on standard input, one a line (answers go to the log on stderr):
//   dump           the widgets as a person sees them: geometry, list entries,
//                  selection, pop-up visibility, slider position, clock text
//   loading on|off ToggleLoading
//   advance MS     moves the quit prompt's clock (a fake) on by MS milliseconds
//   focus          hands the keyboard to the strip, as F6 in a page does
//   destroy        destroys the toolbar; the program ends when it is gone
//
// Threads: the stdin reader only posts to the user-interface thread; the fake
// controller reports connection outcomes from a worker thread of its own.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "toolbar/layout_indicator.h"
#include "toolbar/quit_prompt.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_host.h"
#include "toolbar/window_place.h"
#include "toolbar/wx_text.h"
#include "util/crash.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {
namespace {

struct Options {
  bool kiosk = false;
  std::string quit_password;  // empty: quitting asks only for confirmation
  bool fake_wlan = false;
  std::vector<Wlan::Network> networks;
  std::string wlan_password;
  int32_t rssi = -50;
};

// Stands in for the application.
class FakeHost : public ToolbarHost {
 public:
  explicit FakeHost(const Options& options)
      : kiosk_(options.kiosk), password_(options.quit_password) {}

  wxRect GetDisplayArea() const override {
    const wxDisplay display(0u);
    return kiosk_ ? display.GetGeometry() : display.GetClientArea();
  }
  bool IsKioskMode() const override { return kiosk_; }
  bool HasQuitPassword() const override { return !password_.empty(); }
  bool CheckQuitPassword(const std::string& password) override { return password == password_; }
  QuitAttempts& quit_attempts() override { return attempts_; }
  void Advance(int64_t ms) { now_ += ms * 1'000'000; }
  bool Quit(QuitReason reason) override {
    const bool aborted = reason == QuitReason::kToolbar;
    LogInfo("quit requested (aborted=%d)", aborted ? 1 : 0);
    aborted_ = aborted;
    wxTheApp->CallAfter([] {
      for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    });
    return true;
  }
  bool aborted() const { return aborted_; }

 private:
  const bool kiosk_;
  const std::string password_;
  bool aborted_ = false;
  int64_t now_ = 0;
  QuitAttempts attempts_{[this] { return now_; }};
};

// A controller with a fixed set of networks. Connecting to a secured network
// succeeds with the configured password only; outcomes arrive from a worker
// thread, as the real controller's do.
class FakeWlan : public Wlan {
 public:
  FakeWlan(ChangedCallback on_changed, ConnStatusCallback on_conn_status, const Options& options)
      : Wlan(std::move(on_changed), std::move(on_conn_status)),
        password_(options.wlan_password),
        rssi_(options.rssi) {
    networks_ = options.networks;
  }
  ~FakeWlan() override {
    for (std::thread& worker : workers_) worker.join();
  }

  void Connect(const std::string ssid, const std::string password) override {
    LogInfo("fake wlan: connect to '%s' %s a password", ssid.c_str(),
            password.empty() ? "without" : "with");
    workers_.emplace_back([this, ssid, password] {
      bool connected = false;
      {
        std::lock_guard lock(mutex_);
        for (const Network& network : networks_) {
          if (network.ssid == ssid) connected = !network.needs_password || password == password_;
        }
        // A refused attempt leaves the old connection as it was.
        for (Network& network : networks_) {
          if (connected) network.state = network.ssid == ssid ? kConnected : kDisconnected;
        }
      }
      on_changed_();
      on_conn_status_(ssid, connected ? Error() : Error(Error::kFailedToConnectToWlan, "refused"));
    });
  }
  void Disconnect() override {
    LogInfo("fake wlan: disconnect");
    {
      std::lock_guard lock(mutex_);
      for (Network& network : networks_) network.state = kDisconnected;
    }
    on_changed_();
  }
  int32_t GetRssi() override { return rssi_; }
  void Scan() override { LogInfo("fake wlan: scan requested"); }

 private:
  const std::string password_;
  const int32_t rssi_;
  std::vector<std::thread> workers_;
};

std::string RectText(const wxRect& rect) {
  return StringFormat("x=%d y=%d w=%d h=%d", rect.x, rect.y, rect.width, rect.height);
}

class HarnessApp : public wxApp {
 public:
  bool OnInit() override {
    InstallCrashHandlers();
    g_logger.SetMinLevel(Logger::Level::kDebug);
    g_logger.SetColored(false);
    if (!ParseOptions()) return false;
    // The catalogs of the build tree, in the language of the environment.
    SetUpTranslations("");
    LogInfo("harness: texts in %s", UseDirectionOfTexts().c_str());
    wxImage::AddHandler(new wxPNGHandler);
    host_ = std::make_unique<FakeHost>(options_);

    Toolbar::WlanFactory factory = &Wlan::Create;
    if (options_.fake_wlan) {
      factory = [this](Wlan::ChangedCallback changed,
                       Wlan::ConnStatusCallback status) -> Result<std::unique_ptr<Wlan>> {
        auto wlan = std::make_unique<FakeWlan>(changed, std::move(status), options_);
        changed();  // like the real controller, which reports its first list at once
        return std::unique_ptr<Wlan>(std::move(wlan));
      };
    }
    Result<Toolbar*> built = Toolbar::Build(*host_, factory);
    if (!built.ok()) {
      LogError("harness: %s", ToString(built.error()).c_str());
      return false;
    }
    toolbar_ = built.value();
    toolbar_->Show();
    toolbar_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == toolbar_) toolbar_ = nullptr;
      event.Skip();
    });
    LogInfo("harness: ready");

    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) {
        wxTheApp->CallAfter([line] { static_cast<HarnessApp*>(wxTheApp)->Command(line); });
      }
    }).detach();
    return true;
  }

  // The exit status, like the application's: 10 after a quit from the toolbar.
  int OnRun() override {
    const int status = wxApp::OnRun();
    LogInfo("harness: exit");
    return host_ && host_->aborted() ? 10 : status;
  }

 private:
  bool ParseOptions() {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = ToUtf8(argv[i]);
      const bool has_value = i + 1 < argc;
      if (arg == "--kiosk") {
        options_.kiosk = true;
      } else if (arg == "--quit-password" && has_value) {
        options_.quit_password = ToUtf8(argv[++i]);
      } else if (arg == "--wlan-password" && has_value) {
        options_.wlan_password = ToUtf8(argv[++i]);
      } else if (arg == "--rssi" && has_value) {
        options_.rssi = std::atoi(ToUtf8(argv[++i]).c_str());
      } else if (arg == "--network" && has_value) {
        options_.fake_wlan = true;
        const std::string network_arg = ToUtf8(argv[++i]);
        Wlan::Network network;
        const size_t comma = network_arg.find(',');
        network.ssid = network_arg.substr(0, comma);
        const std::string rest = comma == std::string::npos ? "" : network_arg.substr(comma + 1);
        network.needs_password = rest.rfind("secured", 0) == 0;
        network.secured = network.needs_password;
        network.state =
            rest.find(",connected") != std::string::npos ? Wlan::kConnected : Wlan::kDisconnected;
        options_.networks.push_back(network);
      } else {
        LogError("harness: bad argument %s", arg.c_str());
        return false;
      }
    }
    return true;
  }

  void Command(const std::string& line) {
    if (line == "dump") return Dump();
    if (line.rfind("advance ", 0) == 0) return host_->Advance(std::atoll(line.c_str() + 8));
    if (toolbar_ == nullptr) return LogInfo("harness: no toolbar");
    if (line == "loading on") return toolbar_->ToggleLoading(true);
    if (line == "loading off") return toolbar_->ToggleLoading(false);
    if (line == "focus") return toolbar_->TakeFocus(nullptr);
    if (line == "destroy") {
      toolbar_->Destroy();
      return;
    }
    LogError("harness: unknown command %s", line.c_str());
  }

  // The open quit password prompt: its wait line and whether OK can be pressed.
  void DumpQuitPrompt() {
    for (wxWindow* window : wxTopLevelWindows) {
      if (window->GetLabel() != wxString::FromUTF8(Tr(kQuitCaption))) continue;
      std::string lines;
      bool has_entry = false;
      for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
          lines += (lines.empty() ? "" : "|") + ToUtf8(text->GetLabel());
        }
        has_entry = has_entry || dynamic_cast<wxTextCtrl*>(child) != nullptr;
      }
      const wxWindow* ok = window->FindWindow(wxID_OK);
      if (has_entry) {
        LogInfo("harness: quit prompt [%s] ok=%d", lines.c_str(), ok && ok->IsEnabled() ? 1 : 0);
      }
    }
  }

  // What a person sees, read from the widgets themselves.
  void Dump() {
    DumpQuitPrompt();
    if (toolbar_ == nullptr) return LogInfo("harness: no toolbar");
    LogInfo("harness: strip %s icon=%d", RectText(toolbar_->GetScreenRect()).c_str(),
            toolbar_->GetIconSize());
    const char* buttons[] = {"network", "volume", "quit"};
    const char* bitmaps[] = {"logo", "power"};
    size_t next_button = 0;
    size_t next_bitmap = 0;
    for (wxWindow* child : toolbar_->GetChildren()) {
      if (auto* button = dynamic_cast<wxBitmapButton*>(child); button && next_button < 3) {
        LogInfo("harness: button %s %s enabled=%d", buttons[next_button++],
                RectText(ScreenRectOf(*button)).c_str(), button->IsEnabled() ? 1 : 0);
      } else if (dynamic_cast<wxStaticBitmap*>(child) != nullptr && next_bitmap < 2) {
        LogInfo("harness: bitmap %s %s", bitmaps[next_bitmap++],
                RectText(ScreenRectOf(*child)).c_str());
      } else if (auto* text = dynamic_cast<wxStaticText*>(child)) {
        const wxSize best = text->GetBestSize();
        LogInfo("harness: clock %s", ToUtf8(text->GetLabel()).c_str());
        LogInfo("harness: clock area %s needs w=%d h=%d", RectText(text->GetScreenRect()).c_str(),
                best.x, best.y);
      } else if (auto* layout = dynamic_cast<LayoutIndicator*>(child)) {
        const char* name = nullptr;
        if (GtkWidget* widget = layout->GetHandle()) {
          name = atk_object_get_name(gtk_widget_get_accessible(widget));
        }
        LogInfo("harness: layout shown=%d %s label=%s name=%s", layout->IsShown() ? 1 : 0,
                RectText(ScreenRectOf(*layout)).c_str(), ToUtf8(layout->GetLabel()).c_str(),
                name != nullptr ? name : "");
      } else if (dynamic_cast<Spinner*>(child) != nullptr) {
        LogInfo("harness: loading shown=%d %s", child->IsShown() ? 1 : 0,
                RectText(child->GetScreenRect()).c_str());
      }
    }
    if (auto* choice = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("choice"))) {
      std::string entries;
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        entries += (i == 0 ? "" : "|") + ToUtf8(choice->GetString(i));
      }
      const wxWindow* popup = choice->GetParent();
      LogInfo("harness: network list [%s] selection=%d shown=%d %s", entries.c_str(),
              choice->GetSelection(), popup->IsShown() ? 1 : 0,
              RectText(popup->GetScreenRect()).c_str());
    }
    if (auto* slider = dynamic_cast<wxSlider*>(wxWindow::FindWindowByName("slider"))) {
      const wxWindow* popup = slider->GetParent();
      LogInfo("harness: volume slider value=%d shown=%d %s", slider->GetValue(),
              popup->IsShown() ? 1 : 0, RectText(popup->GetScreenRect()).c_str());
    }
    LogInfo("harness: dump end");
  }

  Options options_;
  std::unique_ptr<FakeHost> host_;
  Toolbar* toolbar_ = nullptr;
};

}  // namespace
}  // namespace opl

wxIMPLEMENT_APP(opl::HarnessApp);
