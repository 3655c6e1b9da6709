#include "shell/first_page.h"

#include <utility>

#include "util/phase.h"

namespace opl {

namespace {
// After its load event a page still has to reach the screen: the engine sends
// the picture a little later, and the user-interface thread must then be free
// to draw it. A view that has nothing left to draw (its picture came before the
// load event) does not hold the work back for longer than this.
constexpr unsigned kFirstDrawWaitMs = 250;
}  // namespace

FirstPage::~FirstPage() {
  StopWaitingForDraw();
  if (timeout_ != 0) g_source_remove(timeout_);
  if (idle_ != 0) g_source_remove(idle_);
}

gboolean FirstPage::RunWork(gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  page->idle_ = 0;
  page->StopWaitingForDraw();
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
  // Below the priority of the engine's messages and drawing, so the page
  // reaches the screen first.
  if (work_ && idle_ == 0) idle_ = g_idle_add_full(G_PRIORITY_LOW, RunWork, this, nullptr);
}

gboolean FirstPage::OnDraw(GtkWidget*, cairo_t*, gpointer self) {
  LogPhase("first page drawn");
  auto* page = static_cast<FirstPage*>(self);
  page->StopWaitingForDraw();
  page->ScheduleWork();
  return FALSE;
}

gboolean FirstPage::OnDrawWaitOver(gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  page->draw_wait_ = 0;
  page->StopWaitingForDraw();
  page->ScheduleWork();
  return G_SOURCE_REMOVE;
}

void FirstPage::WaitForDraw(WebKitWebView* engine_view) {
  // Held until the draw: the window may close first.
  drawn_view_ = GTK_WIDGET(g_object_ref(engine_view));
  draw_handler_ = g_signal_connect_after(drawn_view_, "draw", G_CALLBACK(OnDraw), this);
  draw_wait_ = g_timeout_add(kFirstDrawWaitMs, OnDrawWaitOver, this);
}

void FirstPage::StopWaitingForDraw() {
  if (draw_wait_ != 0) g_source_remove(draw_wait_);
  draw_wait_ = 0;
  if (drawn_view_ == nullptr) return;
  g_signal_handler_disconnect(drawn_view_, draw_handler_);
  g_object_unref(drawn_view_);
  drawn_view_ = nullptr;
  draw_handler_ = 0;
}

void FirstPage::OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<FirstPage*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) LogPhase("first page committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  LogPhase("first page loaded");
  g_signal_handlers_disconnect_by_func(engine_view, reinterpret_cast<gpointer>(OnLoadChanged),
                                       self);
  if (!page->work_ || page->idle_ != 0) return;
  // The work waits for the page's picture on screen; a view that is not on
  // screen (headless, or a window still waiting to be shown) draws nothing.
  if (gtk_widget_get_mapped(GTK_WIDGET(engine_view))) {
    page->WaitForDraw(engine_view);
  } else {
    page->ScheduleWork();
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
