#include "toolbar/quit_prompt.h"

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "toolbar/toolbar.h"
#include "toolbar/toolbar_math.h"
#include "util/log.h"

namespace opl {

bool AskQuitPassword(ToolbarHost& host) {
  LogDebug(LogEvent("quit-password-asked"), "asking for the quit password");
  std::string password;
  {
    wxPasswordEntryDialog dialog(nullptr, "Please enter a password to quit this session.",
                                 kQuitCaption, wxEmptyString, wxOK | wxCANCEL);
    const wxRect area = host.GetDisplayArea();
    wxSize size = dialog.GetMinSize();
    if (size.x <= 0 || size.y <= 0) size = dialog.GetSize();
    dialog.Move(CentredStart(area.x, area.width, size.x),
                CentredStart(area.y, area.height, size.y));
    if (dialog.ShowModal() != wxID_OK) return false;
    password = ToUtf8(dialog.GetValue());
  }
  if (host.CheckQuitPassword(password)) return true;
  LogWarning(LogEvent("quit-password-failed"), "rejected to quit due to bad password");
  wxMessageDialog dialog(nullptr, "The entered password is wrong.", kQuitCaption,
                         wxOK | wxICON_EXCLAMATION);
  dialog.SetWindowStyle(wxDIALOG_NO_PARENT);
  dialog.ShowModal();
  return false;
}

bool MayEndSession(ToolbarHost& host) {
  return host.GetQuitPasswordHash().empty() || AskQuitPassword(host);
}

}  // namespace opl
