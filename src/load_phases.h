// The first page's progress as start-up phases in the debug log (util/phase.h).
#pragma once

#include <webkit2/webkit2.h>

namespace opl {

// Logs the first committed and the first finished load of the process, once
// each, from this view; later views and loads are not logged.
void WatchFirstLoadPhases(WebKitWebView* engine_view);

}  // namespace opl
