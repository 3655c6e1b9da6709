#include "retry_offer.h"

#include <wx/msgdlg.h>

#include "app.h"
#include "session_end.h"
#include "toolbar/quit_prompt.h"
#include "util/log.h"
#include "web_view.h"

namespace opl {

void OfferRetry(App& app, void* view) {
  for (;;) {
    if (IsSessionEnding() || !WebView::IsAlive(view)) return;
    int answer = wxID_CANCEL;
    {
      wxMessageDialog dialog(
          nullptr,
          "There's a problem loading your test due to connectivity issues. Do "
          "you want to retry the loading?\n\nPress OK to retry or Cancel to quit "
          "the test session.",
          "Failed to Load the Test", wxOK | wxCANCEL | wxDIALOG_NO_PARENT);
      LogInfo("offering to retry loading the test");
      answer = dialog.ShowModal();
    }
    // Answered by the end of the session itself: nothing more to do.
    if (IsSessionEnding()) return;
    if (answer == wxID_OK) {
      // The window may have gone while the dialog was up.
      if (WebView::IsAlive(view))
        webkit_web_view_reload(static_cast<WebView*>(view)->engine_view());
      return;
    }
    if (app.GetQuitPasswordHash().empty() || AskQuitPassword(app)) {
      app.Quit(false);
      return;
    }
  }
}

}  // namespace opl
