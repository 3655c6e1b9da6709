#include "shell/retry_offer.h"

#include <wx/msgdlg.h>

#include <string>

#include "shell/browser_window.h"
#include "shell/display_socket.h"
#include "shell/session_end.h"
#include "shell/window_registry.h"
#include "util/i18n.h"
#include "util/log.h"

namespace opl {

void OfferRetry(ViewId id, const WindowRegistry& windows, const SessionEnd& session,
                const std::function<bool()>& quit) {
  for (;;) {
    if (session.IsEnding() || windows.Find(id) == nullptr) return;
    int answer = wxID_CANCEL;
    {
      wxMessageDialog dialog(
          nullptr,
          wxString::FromUTF8(
              Tr("There's a problem loading your test due to connectivity issues. Do "
                 "you want to retry the loading?\n\nPress OK to retry or Cancel to quit "
                 "the test session.")),
          wxString::FromUTF8(Tr("Failed to Load the Test")), wxOK | wxCANCEL | wxDIALOG_NO_PARENT);
      LogInfo(LogEvent("retry-offered"), "offering to retry loading the test");
      answer = dialog.ShowModal();
    }
    // Answered by the end of the session itself: nothing more to do.
    if (session.IsEnding()) return;
    if (answer == wxID_OK) {
      // A reload that needs a new web process must wait for the display's
      // socket (see display_socket.h): the offer comes again instead.
      const std::string missing = MissingDisplaySocket();
      if (!missing.empty()) {
        LogWarning("cannot retry yet: %s is missing", missing.c_str());
        continue;
      }
      // The window may have gone while the dialog was up.
      if (BrowserWindow* view = windows.Find(id)) webkit_web_view_reload(view->engine_view());
      return;
    }
    if (!quit || quit()) return;
  }
}

}  // namespace opl
