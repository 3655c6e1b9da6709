// The toolbar's dialogs: the quit button's flow (quit_prompt.h), the WiFi
// password prompt and the report of a connection attempt. Every dialog is
// created when needed and gone when its modal loop ends.
#include <wx/bmpbuttn.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "toolbar/quit_prompt.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_math.h"
#include "toolbar/window_place.h"
#include "toolbar/wx_text.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {
namespace {

int ShowMessage(wxMessageDialog& dialog) {
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  return dialog.ShowModal();
}

}  // namespace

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
  std::string password;
  {
    const std::string message =
        StringFormat(Tr("Please enter a password to connect to '%s' network."), entry.c_str());
    wxPasswordEntryDialog dialog(nullptr, wxString::FromUTF8(message),
                                 wxString::FromUTF8(Tr("Connect to WiFi Network")), wxEmptyString,
                                 wxOK | wxCANCEL);
    CentreOn(dialog, host_.GetDisplayArea());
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
      failed
          ? StringFormat(Tr("Failed to connect to '%s' (likely incorrect password)."), ssid.c_str())
          : StringFormat(Tr("Connected to '%s'."), ssid.c_str());
  // The error's detail stays in the log; the candidate gets the plain outcome.
  wxMessageDialog dialog(
      this, wxString::FromUTF8(message),
      wxString::FromUTF8(failed ? Tr("Connection Failed") : Tr("Connection Succeeded")),
      wxOK | (failed ? wxICON_ERROR : wxICON_INFORMATION));
  ShowMessage(dialog);
}

}  // namespace opl
