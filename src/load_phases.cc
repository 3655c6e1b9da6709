/*
 * Logs when the first watched view commits and finishes a load; a process-wide flag admits one
 * view, and its handler disconnects itself after the finish.
 */
#include "load_phases.h"

#include "util/phase.h"

namespace opl {

namespace {

bool g_watching = false;

void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) LogPhase("first page committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  LogPhase("first page loaded");
  g_signal_handlers_disconnect_by_func(engine_view, reinterpret_cast<gpointer>(OnLoadChanged),
                                       nullptr);
}

}  // namespace

void WatchFirstLoadPhases(WebKitWebView* engine_view) {
  // Set once and not cleared, so later views are turned away.
  if (g_watching) return;
  g_watching = true;
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
}

}  // namespace opl
