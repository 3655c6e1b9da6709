/*
 * Goes through the checks that need no user first, so the password prompt appears only when they
 * leave the close undecided.
 */
#include "shell/close_guard.h"

#include <wx/event.h>

#include "shell/browser_window.h"
#include "shell/session_end.h"
#include "shell/window_registry.h"
#include "toolbar/quit_prompt.h"

namespace opl {

bool MayClose(const BrowserWindow& view, const wxCloseEvent& event, const WindowRegistry& windows,
              const SessionEnd& session, ToolbarHost& host) {
  if (!event.CanVeto() || session.IsEnding()) return true;
  // One other window settles it; an empty registry goes on to the prompt.
  for (const BrowserWindow* other : windows.All()) {
    if (other != &view) return true;
  }
  return MayEndSession(host, WithoutPassword::kAllow);
}

}  // namespace opl
