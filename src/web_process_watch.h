// Pages whose web process ended (crash, memory limit) or hangs: the window
// loads its last allowed address again, and after repeated ends the candidate
// gets the retry offer instead of a page that keeps dying.
//
// Threads: user-interface thread (the engine's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

namespace opl {

// Watches a new view: web-process-terminated, is-web-process-responsive and
// the committed address.
void WatchWebProcess(WebKitWebView* engine_view);

}  // namespace opl
