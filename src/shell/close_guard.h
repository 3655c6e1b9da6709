// Closing the last browser window by hand ends the session, so with a quit
// password it asks for it first. User-interface thread.
#pragma once

class wxCloseEvent;

namespace opl {

class ToolbarHost;
class WebView;

// False when the close must be vetoed: view is the last window, the close came
// from the candidate (it can be vetoed), a quit password is set and the right
// one was not entered.
bool MayClose(const WebView& view, const wxCloseEvent& event, ToolbarHost& host);

}  // namespace opl
