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

// Watches a new view: web-process-terminated, is-web-process-responsive and
// the committed address. offer_retry shows the retry offer for a window.
void WatchWebProcess(WebKitWebView* engine_view, std::function<void(ViewId id)> offer_retry);

}  // namespace opl
