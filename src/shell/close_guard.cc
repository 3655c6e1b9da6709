#include "shell/close_guard.h"

#include <wx/event.h>

#include "shell/session_end.h"
#include "shell/web_view.h"
#include "toolbar/quit_prompt.h"

namespace opl {

bool MayClose(const WebView& view, const wxCloseEvent& event, ToolbarHost& host) {
  if (!event.CanVeto() || IsSessionEnding()) return true;
  for (const WebView* other : WebView::All()) {
    if (other != &view) return true;
  }
  return MayEndSession(host);
}

}  // namespace opl
