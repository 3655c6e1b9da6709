// FirstPage: the first pages of the session: the first one's progress as
// start-up phases in the debug log (util/phase.h), and work that waits until
// the start windows' pages have loaded and been drawn, so that it does not
// compete with them for the user-interface thread. App owns it; the Adapter
// shows it each window it makes. User-interface thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

namespace opl {

class FirstPage {
 public:
  FirstPage() = default;
  ~FirstPage();
  FirstPage(const FirstPage&) = delete;
  FirstPage& operator=(const FirstPage&) = delete;

  // Logs the first view's first committed and finished load and its first
  // draw after that. The work of RunAfter waits for every view given before it
  // has run: until its page has loaded and the view has drawn it (a view on
  // screen), or the view has gone; then it runs once the event loop is idle.
  void Watch(WebKitWebView* engine_view);

  // Runs work once: when the pages have loaded and been drawn and the loop is
  // idle, or after timeout_ms, whichever comes first (a page that never
  // finishes, or no page at all, must not hold the work back for long).
  void RunAfter(std::function<void()> work, unsigned timeout_ms);

 private:
  // One view the work waits for; holds a reference to it.
  struct Waiting {
    FirstPage* page = nullptr;
    GtkWidget* view = nullptr;
    bool first = false;
    gulong load_handler = 0;
    gulong draw_handler = 0;
    gulong destroy_handler = 0;
    guint draw_wait = 0;
  };

  static gboolean RunWork(gpointer self);
  static gboolean OnTimeout(gpointer self);
  static void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer data);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean OnDrawWaitOver(gpointer data);
  static void OnDestroyed(GtkWidget* widget, gpointer data);
  bool WorkPending() const { return work_ && idle_ == 0; }
  // Stops following the view; schedules the work when it was the last.
  void Done(Waiting* waiting);
  void Forget(Waiting* waiting);
  void ScheduleWork();

  bool watching_ = false;
  std::function<void()> work_;
  guint timeout_ = 0;
  guint idle_ = 0;
  std::vector<std::unique_ptr<Waiting>> waiting_;
};

}  // namespace opl
