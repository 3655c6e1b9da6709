// A web process that stays unresponsive for 10 seconds is terminated; its end
// is then handled like a crash. Views that share the process each reload. A
// new web process is not asked for while the display's socket is missing (see
// display_socket.h): the view waits for it, then reloads, or after a while
// gets the retry offer.
#include "shell/web_process_watch.h"

#include <deque>
#include <string>

#include "shell/browser_window.h"
#include "shell/display_socket.h"
#include "shell/session_end.h"
#include "shell/window_registry.h"
#include "util/clock.h"
#include "util/log.h"

namespace opl {

namespace {

constexpr guint kUnresponsiveSeconds = 10;
constexpr int64_t kEndWindowNanos = 60'000'000'000;  // ends counted within a minute
constexpr size_t kEndsBeforeOffer = 3;
constexpr char kStateKey[] = "opl-web-process-watch";
constexpr guint kDisplayLookMillis = 500;
constexpr int kDisplayLooks = 20;  // 10 s, then the retry offer

// One view's recovery state, passed as the data of the signal and timer callbacks below. It is
// deleted with the view, and the destructor removes pending timers because their callbacks would
// otherwise run on freed memory. A timer id of 0 means none is pending, so a callback that ends
// its own timer must zero the id.
struct WatchState {
  WebKitWebView* engine_view = nullptr;  // not owned: the state lives on the view
  const WindowRegistry* windows = nullptr;
  const SessionEnd* session = nullptr;
  std::function<void(ViewId id)> offer_retry;
  std::string last_url;  // the last committed (so allowed) address
  std::deque<int64_t> ends;
  guint hang_timer = 0;
  guint display_timer = 0;
  int display_looks = 0;

  ~WatchState() {
    if (hang_timer != 0) g_source_remove(hang_timer);
    if (display_timer != 0) g_source_remove(display_timer);
  }
};

const char* ReasonText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      // Only the hang check below terminates a web process.
      return "unresponsive";
  }
  return "unknown reason";
}

void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(engine_view);
  // Blank pages are not remembered, so a recovery goes back to the last real page.
  if (uri != nullptr && *uri != '\0' && g_strcmp0(uri, "about:blank") != 0) {
    static_cast<WatchState*>(data)->last_url = uri;
  }
}

void Reload(WatchState* state) {
  // No address was remembered yet, so the engine reloads whatever it has.
  if (state->last_url.empty()) {
    webkit_web_view_reload(state->engine_view);
  } else {
    webkit_web_view_load_uri(state->engine_view, state->last_url.c_str());
  }
}

// Runs every 500 ms while the socket is missing. Looks 1 to 19 keep the timer; the 20th, after
// about 10 s, makes the retry offer instead. The view is looked up again each time, since it may
// have left the registry during the wait.
gboolean OnDisplayLook(gpointer data) {
  auto* state = static_cast<WatchState*>(data);
  BrowserWindow* view = state->windows->FindByEngineView(state->engine_view);
  if (view == nullptr || state->session->IsEnding()) {
    state->display_timer = 0;
    return G_SOURCE_REMOVE;
  }
  if (MissingDisplaySocket().empty()) {
    state->display_timer = 0;
    LogInfo("the display's socket is back, reloading");
    Reload(state);
    return G_SOURCE_REMOVE;
  }
  if (++state->display_looks < kDisplayLooks) return G_SOURCE_CONTINUE;
  state->display_timer = 0;
  LogWarning("the display's socket is still missing, offering to retry");
  if (state->offer_retry) state->offer_retry(view->id());
  return G_SOURCE_REMOVE;
}

// Picks the recovery: the retry offer after repeated ends, a wait when the display's socket is
// missing, otherwise a reload at once. Ends are counted first, so one that leads to a wait counts
// too.
void OnTerminated(WebKitWebView* engine_view, WebKitWebProcessTerminationReason reason,
                  gpointer data) {
  auto* state = static_cast<WatchState*>(data);
  // The process this timer was judging is gone; left running, it could judge the new one too
  // early.
  if (state->hang_timer != 0) {
    g_source_remove(state->hang_timer);
    state->hang_timer = 0;
  }
  BrowserWindow* view = state->windows->FindByEngineView(engine_view);
  if (view == nullptr || state->session->IsEnding()) return;

  const int64_t now = MonotonicNanos();
  state->ends.push_back(now);
  // With ends at 0, 20 and 50 s the third makes the offer. With ends at 0, 40 and 70 s the first
  // is older than 60 s and dropped, so two remain and no offer is made.
  while (!state->ends.empty() && now - state->ends.front() > kEndWindowNanos)
    state->ends.pop_front();
  if (state->ends.size() >= kEndsBeforeOffer) {
    // After an offer the count starts again, so a retried page gets its automatic reloads back.
    state->ends.clear();
    LogWarning(LogEvent("web-process-ended").Reason(ReasonText(reason)),
               "web process ended (%s), offering to retry", ReasonText(reason));
    if (state->offer_retry) state->offer_retry(view->id());
    return;
  }
  const std::string missing = MissingDisplaySocket();
  if (!missing.empty()) {
    LogWarning(LogEvent("web-process-ended").Reason(ReasonText(reason)),
               "web process ended (%s), no new one can reach the display (%s is missing), "
               "waiting for it",
               ReasonText(reason), missing.c_str());
    // A further end during the wait restarts the count of looks but keeps the one timer.
    state->display_looks = 0;
    if (state->display_timer == 0) {
      state->display_timer = g_timeout_add(kDisplayLookMillis, OnDisplayLook, state);
    }
    return;
  }
  LogWarning(LogEvent("web-process-ended").Reason(ReasonText(reason)),
             "web process ended (%s), reloading", ReasonText(reason));
  Reload(state);
}

gboolean OnHangTimeout(gpointer data) {
  auto* state = static_cast<WatchState*>(data);
  // Zeroed before terminating, so that OnTerminated does not try to remove the source that is
  // running now.
  state->hang_timer = 0;
  if (!webkit_web_view_get_is_web_process_responsive(state->engine_view)) {
    LogWarning("web process unresponsive for %u secs, terminating it", kUnresponsiveSeconds);
    webkit_web_view_terminate_web_process(state->engine_view);
  }
  return G_SOURCE_REMOVE;
}

// Arms the hang timer when the view turns unresponsive and cancels it on recovery, so a short hang
// has no effect. A pending timer is kept, so a repeated notification does not postpone it.
void OnResponsiveChanged(WebKitWebView* engine_view, GParamSpec*, gpointer data) {
  auto* state = static_cast<WatchState*>(data);
  const bool responsive = webkit_web_view_get_is_web_process_responsive(engine_view);
  if (responsive) {
    if (state->hang_timer != 0) g_source_remove(state->hang_timer);
    state->hang_timer = 0;
    return;
  }
  LogDebug("web process unresponsive");
  if (state->hang_timer == 0) {
    state->hang_timer = g_timeout_add_seconds(kUnresponsiveSeconds, OnHangTimeout, state);
  }
}

}  // namespace

// Call once per view: setting kStateKey again would delete the first state while its signal
// handlers still point to it.
void WatchWebProcess(WebKitWebView* engine_view, const WindowRegistry& windows,
                     const SessionEnd& session, std::function<void(ViewId id)> offer_retry) {
  auto* state = new WatchState;
  state->windows = &windows;
  state->session = &session;
  state->offer_retry = std::move(offer_retry);
  state->engine_view = engine_view;
  g_object_set_data_full(G_OBJECT(engine_view), kStateKey, state,
                         [](gpointer data) { delete static_cast<WatchState*>(data); });
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), state);
  g_signal_connect(engine_view, "web-process-terminated", G_CALLBACK(OnTerminated), state);
  g_signal_connect(engine_view, "notify::is-web-process-responsive",
                   G_CALLBACK(OnResponsiveChanged), state);
}

}  // namespace opl
