#include "shell/first_page.h"

#include <algorithm>
#include <utility>

#include "util/phase.h"

namespace opl {

namespace {
// After its load event a page still has to reach the screen: the engine sends
// the picture a little later, and the user-interface thread must then be free
// to draw it. A view that has nothing left to draw (its picture came before the
// load event) does not hold the work back for longer than this.
constexpr unsigned kDrawWaitMs = 250;
}  // namespace

FirstPage::~FirstPage() {
  while (!waiting_.empty()) Forget(waiting_.back().get());
  if (timeout_ != 0) g_source_remove(timeout_);
  if (idle_ != 0) g_source_remove(idle_);
}

gboolean FirstPage::RunWork(gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  page->idle_ = 0;
  while (!page->waiting_.empty()) page->Forget(page->waiting_.back().get());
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

void FirstPage::ScheduleWork() {
  // Below the priority of the engine's messages and drawing, so the pages
  // reach the screen first.
  if (WorkPending()) idle_ = g_idle_add_full(G_PRIORITY_LOW, RunWork, this, nullptr);
}

void FirstPage::Forget(Waiting* waiting) {
  if (waiting->draw_wait != 0) g_source_remove(waiting->draw_wait);
  for (const gulong handler :
       {waiting->load_handler, waiting->draw_handler, waiting->destroy_handler}) {
    if (handler != 0) g_signal_handler_disconnect(waiting->view, handler);
  }
  g_object_unref(waiting->view);
  std::erase_if(waiting_, [waiting](const auto& entry) { return entry.get() == waiting; });
}

void FirstPage::Done(Waiting* waiting) {
  Forget(waiting);
  if (waiting_.empty()) ScheduleWork();
}

gboolean FirstPage::OnDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->first) LogPhase("first page drawn");
  waiting->page->Done(waiting);
  return FALSE;
}

gboolean FirstPage::OnDrawWaitOver(gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  waiting->draw_wait = 0;
  waiting->page->Done(waiting);
  return G_SOURCE_REMOVE;
}

void FirstPage::OnDestroyed(GtkWidget*, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  waiting->page->Done(waiting);
}

void FirstPage::OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->first && event == WEBKIT_LOAD_COMMITTED) LogPhase("first page committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (waiting->first) LogPhase("first page loaded");
  g_signal_handler_disconnect(engine_view, waiting->load_handler);
  waiting->load_handler = 0;
  // A view that is not on screen (headless, or a window still waiting to be
  // shown) draws nothing; the first view's draw is still logged.
  if (!gtk_widget_get_mapped(waiting->view) || (!waiting->page->WorkPending() && !waiting->first)) {
    waiting->page->Done(waiting);
    return;
  }
  waiting->draw_handler =
      g_signal_connect_after(waiting->view, "draw", G_CALLBACK(OnDraw), waiting);
  waiting->draw_wait = g_timeout_add(kDrawWaitMs, OnDrawWaitOver, waiting);
}

void FirstPage::Watch(WebKitWebView* engine_view) {
  const bool first = !watching_;
  watching_ = true;
  if (!first && !WorkPending()) return;
  auto waiting = std::make_unique<Waiting>();
  waiting->page = this;
  waiting->first = first;
  // Held while followed: the window may close first.
  waiting->view = GTK_WIDGET(g_object_ref(engine_view));
  waiting->load_handler =
      g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), waiting.get());
  waiting->destroy_handler =
      g_signal_connect(engine_view, "destroy", G_CALLBACK(OnDestroyed), waiting.get());
  waiting_.push_back(std::move(waiting));
}

void FirstPage::RunAfter(std::function<void()> work, unsigned timeout_ms) {
  work_ = std::move(work);
  timeout_ = g_timeout_add(timeout_ms, OnTimeout, this);
}

}  // namespace opl
