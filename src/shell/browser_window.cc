// Browser windows.
#include "shell/browser_window.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>

#include <algorithm>

#include "shell/exit.h"
#include "shell/window_registry.h"
#include "toolbar/window_place.h"
#include "util/log.h"

namespace opl {

namespace {
// Frame requests remembered per window; a page that navigates without the
// engine ever reporting the resource (same-document moves) must not grow it.
constexpr size_t kMaxFrameRequests = 64;
// A window waiting for its page is shown after this at the latest.
constexpr int kShowLatestMs = 1000;
}  // namespace

// noTitleBar is decided first, so noResize and noClose change nothing on an undecorated window.
// With only noResize set, the result is wxCAPTION | wxCLOSE_BOX.
long BrowserWindow::StyleFor(const ViewOptions& options) {
  if (options.noTitleBar) return wxBORDER_NONE;
  long style = wxCAPTION;
  if (!options.noResize) style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
  if (!options.noClose) style |= wxCLOSE_BOX;
  return style;
}

// options.left and options.top count from the corner of area: with area.x 100 and left 20 the
// frame starts at x = 120. registry.Add receives this while the members after id_ are still
// unconstructed.
BrowserWindow::BrowserWindow(WindowRegistry& registry, const wxRect& area, int max_height,
                             const ViewOptions& options, WebKitWebView* engine_view,
                             const wxIconBundle& icons, ClosedCallback on_closed,
                             CloseGuard close_guard)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(options.title),
              wxPoint(area.x + options.left, area.y + options.top),
              wxSize(options.width, options.height), StyleFor(options), "frame"),
      registry_(registry),
      engine_view_(engine_view),
      id_(registry.Add(this, engine_view)),
      on_closed_(std::move(on_closed)),
      close_guard_(std::move(close_guard)),
      show_timer_(this) {
  // This reference, given back in the destructor, keeps engine_view_ valid for disconnecting
  // signals even after the native widget is gone.
  g_object_ref_sink(engine_view_);
  SetMaxSize(wxSize(area.width, max_height));
  Bind(wxEVT_CLOSE_WINDOW, &BrowserWindow::OnClose, this);
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { ShowNow(); }, show_timer_.GetId());
  if (!icons.IsEmpty()) SetIcons(icons);

  // The native window takes its own reference and destroys the widget with itself.
  auto* host = new wxNativeWindow(this, wxID_ANY, GTK_WIDGET(engine_view_));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(host, 1, wxEXPAND);
  SetSizer(sizer);
  Layout();
}

// place_ is a member because both helpers below get its address, not a copy. The callback carries
// its own copy of the title, so it needs nothing from the window.
void BrowserWindow::ShowAtPlace(ShowWhen when) {
  place_ = GetPosition();
  MoveToPlaceWhenMapped(*this, &place_);
  const std::string title = GetTitle().utf8_string();
  KeepInPlace(*this, &place_, title, [title] {
    ExitWithError(
        Error(Error::kExamWindowDestroyed, "window \"" + title + "\", by another program"));
  });
  if (when == ShowWhen::kAtOnce) {
    Show();
    return;
  }
  // Commit, failure and the timer race; whichever comes first runs ShowNow, which calls off the
  // other two.
  committed_handler_ =
      g_signal_connect(engine_view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
                           static_cast<BrowserWindow*>(self)->ShowNow();
                       }),
                       this);
  failed_handler_ = g_signal_connect(
      engine_view_, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) -> gboolean {
        static_cast<BrowserWindow*>(self)->ShowNow();
        // FALSE lets the engine's own handling of the failure go on.
        return FALSE;
      }),
      this);
  show_timer_.StartOnce(kShowLatestMs);
}

void BrowserWindow::ShowNow() {
  StopWaitingToShow();
  if (!IsBeingDeleted()) Show();
}

// ShowNow, Destroy and the destructor all come through here, so it must bear repeating: a handler
// id of 0 means not connected.
void BrowserWindow::StopWaitingToShow() {
  show_timer_.Stop();
  if (committed_handler_ != 0) g_signal_handler_disconnect(engine_view_, committed_handler_);
  if (failed_handler_ != 0) g_signal_handler_disconnect(engine_view_, failed_handler_);
  committed_handler_ = 0;
  failed_handler_ = 0;
}

BrowserWindow::~BrowserWindow() {
  StopWaitingToShow();
  g_object_unref(engine_view_);
}

// The count stops at zero if an end arrives without its start. In kLeaving the count decides
// nothing, as that step waits for the empty page's commit.
void BrowserWindow::RequestEnded() {
  if (requests_under_way_ > 0) --requests_under_way_;
  if (ending_ == Ending::kRequests || ending_ == Ending::kLeft) ContinueEnding();
}

// A second call, or one after Destroy, returns at once and its done is dropped.
void BrowserWindow::EndPage(std::function<void()> done) {
  if (ending_ != Ending::kNo) return;
  ended_ = std::move(done);
  ending_ = Ending::kRequests;
  // One timer covers both waits: if the first requests take 1500 ms, leaving the page has 500 ms
  // left.
  end_limit_ = g_timeout_add(
      kPageEndLimitMs,
      +[](gpointer self) -> gboolean {
        auto* window = static_cast<BrowserWindow*>(self);
        // Cleared first because returning G_SOURCE_REMOVE already removes the source; FinishEnding
        // would otherwise remove it too.
        window->end_limit_ = 0;
        LogDebug("page end: %d request(s) still under way after %d ms, closing",
                 window->requests_under_way_, kPageEndLimitMs);
        window->FinishEnding();
        return G_SOURCE_REMOVE;
      },
      this);
  ContinueEnding();
}

// Moves the ending on by at most one step per call: kRequests to kLeaving once the count is 0,
// then kLeft to done once it is 0 again. In other states, or with requests under way, it does
// nothing, so every event may call it.
void BrowserWindow::ContinueEnding() {
  if (ending_ == Ending::kRequests && requests_under_way_ == 0) {
    ending_ = Ending::kLeaving;
    left_handler_ =
        g_signal_connect(engine_view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                           auto* window = static_cast<BrowserWindow*>(self);
                           if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
                             return;
                           // The handler stays connected until FinishEnding, so the finish that
                           // follows the commit arrives here as well and must not count twice.
                           if (window->ending_ != Ending::kLeaving) return;
                           window->ending_ = Ending::kLeft;
                           window->ContinueEnding();
                         }),
                         this);
    // The empty page's commit comes after the old page's pagehide and unload.
    webkit_web_view_load_uri(engine_view_, "about:blank");
    return;
  }
  if (ending_ == Ending::kLeft && requests_under_way_ == 0) FinishEnding();
}

// kDone is set before done runs, so a call back into the ending returns at the top.
void BrowserWindow::FinishEnding() {
  if (ending_ == Ending::kDone || ending_ == Ending::kNo) return;
  ending_ = Ending::kDone;
  if (end_limit_ != 0) g_source_remove(end_limit_);
  end_limit_ = 0;
  if (left_handler_ != 0) g_signal_handler_disconnect(engine_view_, left_handler_);
  left_handler_ = 0;
  // Moved to a local so that the function outlives whatever done does to the window; no member is
  // touched after it.
  std::function<void()> done = std::move(ended_);
  if (done) done();
}

// Cuts off an ending under way without calling its done. The timer and handler hold a bare pointer
// to this window, so they go first, and kDone keeps a late RequestEnded from resuming.
bool BrowserWindow::Destroy() {
  if (end_limit_ != 0) g_source_remove(end_limit_);
  end_limit_ = 0;
  if (left_handler_ != 0) g_signal_handler_disconnect(engine_view_, left_handler_);
  left_handler_ = 0;
  ending_ = Ending::kDone;
  // A window closed before it was shown stays hidden.
  StopWaitingToShow();
  // Done here rather than in the destructor, which runs later: the registry must not hand out a
  // closing window.
  registry_.Remove(id_);
  // Nothing of a closing window may load any more.
  webkit_web_view_stop_loading(engine_view_);
  const bool result = wxFrame::Destroy();
  // Closes often start from engine callbacks; deferred deletion waits for idle.
  wxWakeUpIdle();
  return result;
}

// Removes one match only, so an address added twice can be taken twice.
bool BrowserWindow::TakeFrameRequest(const std::string& url) {
  auto it = std::find(frame_requests_.begin(), frame_requests_.end(), url);
  if (it == frame_requests_.end()) return false;
  frame_requests_.erase(it);
  return true;
}

// The oldest entry makes room: the 65th address pushes out the first.
void BrowserWindow::AddFrameRequest(const std::string& url) {
  if (frame_requests_.size() >= kMaxFrameRequests) frame_requests_.erase(frame_requests_.begin());
  frame_requests_.push_back(url);
}

// on_closed_ runs before Destroy, while the id is still registered. A direct Destroy sends no
// close event, so it passes by both the guard and this callback.
void BrowserWindow::OnClose(wxCloseEvent& event) {
  if (close_guard_ && !close_guard_(*this, event)) {
    event.Veto();
    return;
  }
  if (on_closed_) on_closed_(id_);
  Destroy();
}

}  // namespace opl
