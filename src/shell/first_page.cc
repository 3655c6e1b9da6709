#include "shell/first_page.h"

#include <utility>

#include "util/phase.h"

namespace opl {

namespace {

bool g_watching = false;
std::function<void()> g_work;
guint g_timeout = 0;

gboolean RunWork(gpointer) {
  if (g_timeout != 0) g_source_remove(g_timeout);
  g_timeout = 0;
  // Moved out first: the work may post more.
  std::function<void()> work = std::move(g_work);
  g_work = nullptr;
  if (work) work();
  return G_SOURCE_REMOVE;
}

gboolean OnTimeout(gpointer) {
  g_timeout = 0;
  return RunWork(nullptr);
}

void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) LogPhase("first page committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  LogPhase("first page loaded");
  g_signal_handlers_disconnect_by_func(engine_view, reinterpret_cast<gpointer>(OnLoadChanged),
                                       nullptr);
  // Below the priority of the engine's messages and drawing, so the page
  // reaches the screen first.
  if (g_work) g_idle_add_full(G_PRIORITY_LOW, RunWork, nullptr, nullptr);
}

}  // namespace

void WatchFirstPage(WebKitWebView* engine_view) {
  if (g_watching) return;
  g_watching = true;
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
}

void RunAfterFirstPage(std::function<void()> work, unsigned timeout_ms) {
  g_work = std::move(work);
  g_timeout = g_timeout_add(timeout_ms, OnTimeout, nullptr);
}

}  // namespace opl
