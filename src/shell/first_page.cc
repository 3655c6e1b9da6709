/*
 * Ties deferred start-up work to the load of one web view. Watch connects a load handler whose
 * finished event queues an idle source, while RunAfter stores the work and starts a timer;
 * whichever source fires first cancels the other and runs the work. An id of zero means that no
 * such source is pending.
 */
#include "shell/first_page.h"

#include <utility>

#include "util/phase.h"

namespace opl {

FirstPage::~FirstPage() {
  if (timeout_ != 0) g_source_remove(timeout_);
  if (idle_ != 0) g_source_remove(idle_);
}

gboolean FirstPage::RunWork(gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  // Returning G_SOURCE_REMOVE destroys the running source, so its id is only cleared here, not
  // removed.
  page->idle_ = 0;
  if (page->timeout_ != 0) g_source_remove(page->timeout_);
  page->timeout_ = 0;
  // Moved out first: the work may post more.
  std::function<void()> work = std::move(page->work_);
  page->work_ = nullptr;
  if (work) work();
  return G_SOURCE_REMOVE;
}

gboolean FirstPage::OnTimeout(gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  page->timeout_ = 0;
  if (page->idle_ != 0) g_source_remove(page->idle_);
  page->idle_ = 0;
  return RunWork(self);
}

void FirstPage::OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) LogPhase("first page committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  LogPhase("first page loaded");
  // Later loads in the same view must not log or queue again.
  g_signal_handlers_disconnect_by_func(engine_view, reinterpret_cast<gpointer>(OnLoadChanged),
                                       self);
  // Below the priority of the engine's messages and drawing, so the page
  // reaches the screen first.
  if (page->work_ && page->idle_ == 0) {
    // If the load finishes before RunAfter has stored work, no idle source is made and the timer
    // alone runs it.
    page->idle_ = g_idle_add_full(G_PRIORITY_LOW, RunWork, page, nullptr);
  }
}

void FirstPage::Watch(WebKitWebView* engine_view) {
  if (watching_) return;
  watching_ = true;
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
}

void FirstPage::RunAfter(std::function<void()> work, unsigned timeout_ms) {
  work_ = std::move(work);
  timeout_ = g_timeout_add(timeout_ms, OnTimeout, this);
}

}  // namespace opl
