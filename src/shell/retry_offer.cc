#include "shell/retry_offer.h"

#include <wx/msgdlg.h>

#include "shell/session_end.h"
#include "shell/web_view.h"
#include "util/log.h"

namespace opl {

void OfferRetry(ViewId id, const std::function<bool()>& quit) {
  for (;;) {
    if (IsSessionEnding() || WebView::FromId(id) == nullptr) return;
    int answer = wxID_CANCEL;
    {
      wxMessageDialog dialog(
          nullptr,
          "There's a problem loading your test due to connectivity issues. Do "
          "you want to retry the loading?\n\nPress OK to retry or Cancel to quit "
          "the test session.",
          "Failed to Load the Test", wxOK | wxCANCEL | wxDIALOG_NO_PARENT);
      LogInfo(LogEvent("retry-offered"), "offering to retry loading the test");
      answer = dialog.ShowModal();
    }
    // Answered by the end of the session itself: nothing more to do.
    if (IsSessionEnding()) return;
    if (answer == wxID_OK) {
      // The window may have gone while the dialog was up.
      if (WebView* view = WebView::FromId(id)) webkit_web_view_reload(view->engine_view());
      return;
    }
    if (!quit || quit()) return;
  }
}

}  // namespace opl
