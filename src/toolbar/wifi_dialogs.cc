/*
 * Asks for a WiFi password and reports how a connection attempt ended, each in a modal dialog, so
 * both functions return only after the candidate has closed it.
 */
#include "toolbar/wifi_dialogs.h"

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "toolbar/accessibility.h"
#include "toolbar/window_place.h"
#include "toolbar/wx_text.h"
#include "util/error.h"
#include "util/i18n.h"

namespace opl {

std::optional<std::string> AskWifiPassword(const std::string& ssid, const wxRect& area) {
  const std::string message =
      StringFormat(Tr("Please enter a password to connect to '%s' network."), ssid.c_str());
  wxPasswordEntryDialog dialog(nullptr, wxString::FromUTF8(message),
                               wxString::FromUTF8(Tr("Connect to WiFi Network")), wxEmptyString,
                               wxOK | wxCANCEL);
  // Must precede ShowModal, which does not return until the dialog is closed.
  CentreOn(dialog, area);
  NameDialogFields(dialog);
  // Cancelling gives no value, while confirming an empty field gives an empty string, so callers
  // can tell the two apart.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return ToUtf8(dialog.GetValue());
}

void ShowConnectionResult(wxWindow* parent, const std::string& ssid, const Error& error) {
  // Every code other than kOk gets the same failure text, which is why it calls a wrong password
  // only likely.
  const bool failed = error.code != Error::kOk;
  const std::string message =
      failed
          ? StringFormat(Tr("Failed to connect to '%s' (likely incorrect password)."), ssid.c_str())
          : StringFormat(Tr("Connected to '%s'."), ssid.c_str());
  wxMessageDialog dialog(
      parent, wxString::FromUTF8(message),
      wxString::FromUTF8(failed ? Tr("Connection Failed") : Tr("Connection Succeeded")),
      wxOK | (failed ? wxICON_ERROR : wxICON_INFORMATION));
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  dialog.ShowModal();
}

}  // namespace opl
