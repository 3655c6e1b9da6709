/*
 * Guards a vetoable close of the last browser window with the quit password, if one is set.
 */
#include "close_guard.h"

#include <wx/event.h>

#include "app.h"
#include "session_end.h"
#include "toolbar/quit_prompt.h"
#include "web_view.h"

namespace opl {

bool MayClose(WebView& view, const wxCloseEvent& event) {
  // A refusal could not stop a forced close, so nothing is asked.
  if (!event.CanVeto() || IsSessionEnding()) return true;
  App& app = wxGetApp();
  if (app.GetQuitPasswordHash().empty()) return true;
  for (WebView* other : WebView::All()) {
    if (other != &view) return true;
  }
  return AskQuitPassword(app);
}

}  // namespace opl
