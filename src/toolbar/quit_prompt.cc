/*
 * Decides whether the session may end, by password, by confirmation or without asking.
 * MayEndSession picks the way; AskQuitPassword runs one try with QuitPasswordDialog, lets the host
 * check the text and records the outcome in the host's QuitAttempts. The dialog itself only reads
 * those attempts, so a wait earned in one prompt is still counting down when the next one opens.
 */
#include "toolbar/quit_prompt.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "toolbar/accessibility.h"
#include "toolbar/quit_attempts.h"
#include "toolbar/window_place.h"
#include "toolbar/wx_text.h"
#include "util/log.h"
#include "wlan/wlan_profile.h"  // WipeString

namespace opl {

namespace {

constexpr int kRefreshMs = 200;  // how often a waiting prompt looks at the clock

// The password entry with OK and Cancel, like the toolkit's password dialog,
// plus a line that counts down while a try has to wait.
class QuitPasswordDialog : public wxDialog {
 public:
  explicit QuitPasswordDialog(const QuitAttempts& attempts)
      : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(Tr(kQuitCaption))),
        attempts_(attempts),
        timer_(this) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(
        new wxStaticText(this, wxID_ANY,
                         wxString::FromUTF8(Tr("Please enter a password to quit this session."))),
        wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP));
    wait_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(wait_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP));
    entry_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_PASSWORD);
    column->Add(entry_, wxSizerFlags().Expand().Border());
    column->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border());
    SetSizerAndFit(column);
    // The button exists only once CreateSeparatedButtonSizer has run, and ShowWait below needs it
    // to turn OK on or off.
    ok_ = FindWindow(wxID_OK);
    Bind(wxEVT_BUTTON, &QuitPasswordDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowWait(); });
    ShowWait();
    entry_->SetFocus();
  }

  // The entered text as UTF-8; the entry is emptied.
  std::string TakePassword() {
    wxString value = entry_->GetValue();
    std::string password = ToUtf8(value);
    // ChangeValue, unlike SetValue, sends no text event.
    entry_->ChangeValue(wxEmptyString);
    for (wxUniCharRef c : value) c = ' ';
    return password;
  }

 private:
  // Brings the line, the OK button and the timer in step with the time left. With 2.3 s to go the
  // line says 3 s and OK is off; at 0 the line is empty, OK is on and the timer stops. The timer
  // fires five times a second but the text changes once a second, hence the comparison before the
  // new layout.
  void ShowWait() {
    const int64_t remaining = attempts_.RemainingWait();
    const wxString text = QuitWaitText(remaining);
    if (wait_->GetLabel() != text) {
      wait_->SetLabel(text);
      Layout();
    }
    if (ok_ != nullptr) ok_->Enable(remaining == 0);
    if (remaining > 0 && !timer_.IsRunning()) timer_.Start(kRefreshMs);
    if (remaining == 0 && timer_.IsRunning()) timer_.Stop();
  }

  // Return in the entry presses OK even while it is off; nothing is checked then.
  void OnOk(wxCommandEvent& event) {
    if (attempts_.RemainingWait() > 0) return;
    // Skipping passes the press on to wxDialog's own handler, which closes the dialog with
    // wxID_OK; without it the prompt stays open.
    event.Skip();
  }

  const QuitAttempts& attempts_;
  wxTimer timer_;
  wxStaticText* wait_ = nullptr;
  wxTextCtrl* entry_ = nullptr;
  wxWindow* ok_ = nullptr;
};

}  // namespace

bool AskQuitPassword(ToolbarHost& host) {
  LogDebug(LogEvent("quit-password-asked"), "asking for the quit password");
  QuitAttempts& attempts = host.quit_attempts();
  std::string password;
  {
    QuitPasswordDialog dialog(attempts);
    CentreOn(dialog, host.GetDisplayArea());
    NameDialogFields(dialog);
    const int answer = dialog.ShowModal();
    // Taken before the answer is looked at, so the entry is emptied after Cancel too.
    password = dialog.TakePassword();
    if (answer != wxID_OK) {
      WipeString(password);
      return false;
    }
  }
  const bool right = host.CheckQuitPassword(password);
  WipeString(password);
  if (right) {
    attempts.Reset();
    return true;
  }
  // Recorded before the warning opens, so the wait runs while the candidate reads it: after a
  // first wrong password, a warning left open for a second uses it up. The caller gets false and
  // has to ask again for another try.
  attempts.RecordWrong();
  LogWarning(LogEvent("quit-password-failed"), "rejected to quit due to bad password");
  wxMessageDialog dialog(nullptr, wxString::FromUTF8(Tr("The entered password is wrong.")),
                         wxString::FromUTF8(Tr(kQuitCaption)), wxOK | wxICON_EXCLAMATION);
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  dialog.ShowModal();
  return false;
}

bool MayEndSession(ToolbarHost& host, WithoutPassword without_password) {
  // A quit password takes precedence; without_password counts only when none is set.
  if (host.HasQuitPassword()) return AskQuitPassword(host);
  if (without_password == WithoutPassword::kAllow) return true;
  // TRANSLATORS: asks whether the candidate wants to end the exam session.
  wxMessageDialog dialog(nullptr, wxString::FromUTF8(Tr("Do you what to quit this session?")),
                         wxString::FromUTF8(Tr(kQuitCaption)), wxOK | wxCANCEL);
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  return dialog.ShowModal() == wxID_OK;
}

}  // namespace opl
