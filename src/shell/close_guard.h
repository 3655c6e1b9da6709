// Closing the last browser window by hand ends the session, so with a quit
// password it asks for it first. User-interface thread.
#pragma once

class wxCloseEvent;

namespace opl {

class BrowserWindow;
class SessionEnd;
class ToolbarHost;
class WindowRegistry;

// False when the close must be vetoed: view is the last window of windows, the
// close came from the candidate (it can be vetoed), the session is not ending
// already, a quit password is set and the right one was not entered.
bool MayClose(const BrowserWindow& view, const wxCloseEvent& event, const WindowRegistry& windows,
              const SessionEnd& session, ToolbarHost& host);

}  // namespace opl
