// The first page of the session: its progress as start-up phases in the debug
// log (util/phase.h), and work that waits until it has loaded, so that it does
// not compete with the first page for the user-interface thread. User-interface
// thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace opl {

// Follows the first view of the process (later calls do nothing): logs its
// first committed and finished load, and after the finished load runs the
// work of RunAfterFirstPage once the event loop is idle.
void WatchFirstPage(WebKitWebView* engine_view);

// Runs work once: when the first page has loaded and the loop is idle, or
// after timeout_ms, whichever comes first (a page that never finishes, or no
// page at all, must not hold the work back for long).
void RunAfterFirstPage(std::function<void()> work, unsigned timeout_ms);

}  // namespace opl
