// FirstPage: the first page of the session: its progress as start-up phases in
// the debug log (util/phase.h), and work that waits until it has loaded and
// been drawn, so that it does not compete with the first page for the
// user-interface thread.
// App owns it; the Adapter shows it each window it makes. User-interface
// thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace opl {

class FirstPage {
 public:
  FirstPage() = default;
  ~FirstPage();
  FirstPage(const FirstPage&) = delete;
  FirstPage& operator=(const FirstPage&) = delete;

  // Follows the first view it is given (later calls do nothing): logs its
  // first committed and finished load, and after the finished load runs the
  // work of RunAfter once the view has drawn the page (a view on screen) and
  // the event loop is idle.
  void Watch(WebKitWebView* engine_view);

  // Runs work once: when the first page has loaded and been drawn and the
  // loop is idle, or after timeout_ms, whichever comes first (a page that never finishes, or no
  // page at all, must not hold the work back for long).
  void RunAfter(std::function<void()> work, unsigned timeout_ms);

 private:
  static gboolean RunWork(gpointer self);
  static gboolean OnTimeout(gpointer self);
  static void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer self);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnDrawWaitOver(gpointer self);
  void WaitForDraw(WebKitWebView* engine_view);
  void StopWaitingForDraw();
  void ScheduleWork();

  bool watching_ = false;
  std::function<void()> work_;
  guint timeout_ = 0;
  guint idle_ = 0;
  // While the work waits for the first page's draw.
  GtkWidget* drawn_view_ = nullptr;
  gulong draw_handler_ = 0;
  guint draw_wait_ = 0;
};

}  // namespace opl
