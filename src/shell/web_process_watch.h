// Pages whose web process ended (crash, memory limit) or hangs: the window
// loads its last allowed address again, and after repeated ends the candidate
// gets the retry offer instead of a page that keeps dying.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "logic/adapter.h"

namespace opl {

class SessionEnd;
class WindowRegistry;

// Watches a new view: web-process-terminated, is-web-process-responsive and
// the committed address. offer_retry shows the retry offer for a window; a
// view no longer in windows, or an ending session, is left alone. windows and
// session outlive the view.
void WatchWebProcess(WebKitWebView* engine_view, const WindowRegistry& windows,
                     const SessionEnd& session, std::function<void(ViewId id)> offer_retry);

}  // namespace opl
