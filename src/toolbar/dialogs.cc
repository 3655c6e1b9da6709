// The toolbar's dialogs: quitting (confirmation or password), the WiFi
// password prompt and the report of a connection attempt. Every dialog is
// created when needed and gone when its modal loop ends.
#include <wx/bmpbuttn.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "toolbar/quit_prompt.h"
#include "toolbar/toolbar.h"
#include "util/log.h"

namespace opl {
namespace {

int ShowMessage(wxMessageDialog& dialog) {
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  return dialog.ShowModal();
}

}  // namespace

void Toolbar::CentreOnDisplayArea(wxTopLevelWindow& window) const {
  const wxRect area = host_.GetDisplayArea();
  wxSize size = window.GetMinSize();
  // A dialog whose layout set no minimum still has the size its layout gave it.
  if (size.x <= 0 || size.y <= 0) size = window.GetSize();
  window.Move(CentredStart(area.x, area.width, size.x), CentredStart(area.y, area.height, size.y));
}

void Toolbar::OnQuitButton(wxCommandEvent&) {
  if (!quit_button_->IsEnabled()) return;
  // Disabled = a quit flow runs; the periodic refresh pauses meanwhile.
  quit_button_->Disable();

  if (host_.GetQuitPasswordHash().empty()) {
    int answer = 0;
    {
      wxMessageDialog dialog(nullptr, "Do you what to quit this session?", kQuitCaption,
                             wxOK | wxCANCEL);
      answer = ShowMessage(dialog);
    }
    if (answer == wxID_OK) {
      host_.Quit(true);
      return;
    }
    quit_button_->Enable();
    return;
  }

  if (AskQuitPassword(host_)) {
    host_.Quit(true);  // the button stays disabled: the session is ending
    return;
  }
  quit_button_->Enable();
}

void Toolbar::OnNetworkChosen(const std::string& entry) {
  if (!wlan_.ok()) return;
  Wlan& controller = *wlan_.value();
  if (entry == kDisconnectedEntry) {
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
  std::string password;
  {
    const std::string message =
        StringFormat("Please enter a password to connect to '%s' network.", entry.c_str());
    wxPasswordEntryDialog dialog(nullptr, wxString::FromUTF8(message), "Connect to WiFi Network",
                                 wxEmptyString, wxOK | wxCANCEL);
    CentreOnDisplayArea(dialog);
    NameDialogFields(dialog);
    if (dialog.ShowModal() != wxID_OK) {
      // Put the list back on the network that is really connected.
      CallAfter([this] { RefreshNetworkList(); });
      return;
    }
    password = ToUtf8(dialog.GetValue());
  }
  controller.Connect(entry, password);
}

void Toolbar::ShowConnectionResult(const std::string& ssid, const Error& error) {
  if (IsBeingDeleted()) return;
  const bool failed = error.code != Error::kOk;
  const std::string message =
      failed ? StringFormat("Failed to connect to '%s' (likely incorrect password).", ssid.c_str())
             : StringFormat("Connected to '%s'.", ssid.c_str());
  // The error's detail stays in the log; the candidate gets the plain outcome.
  wxMessageDialog dialog(this, wxString::FromUTF8(message),
                         failed ? "Connection Failed" : "Connection Succeeded",
                         wxOK | (failed ? wxICON_ERROR : wxICON_INFORMATION));
  ShowMessage(dialog);
}

}  // namespace opl
