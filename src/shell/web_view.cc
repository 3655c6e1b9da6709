// Browser windows and their registry.
#include "shell/web_view.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>

#include <algorithm>

#include "toolbar/window_place.h"
#include "util/log.h"

namespace opl {

std::mutex WebView::registry_mutex_;
std::map<ViewId, WebView*> WebView::views_by_id_;
// Incremented before use, so the first window gets id 1 and 0 is never given out.
uint64_t WebView::last_id_ = 0;
WebView::CloseGuard WebView::close_guard_;

namespace {
// Frame requests remembered per window; a page that navigates without the
// engine ever reporting the resource (same-document moves) must not grow it.
constexpr size_t kMaxFrameRequests = 64;
}  // namespace

// noTitleBar decides alone, and the other two options are then not looked at. With only noResize
// set, the result is wxCAPTION | wxCLOSE_BOX.
long WebView::StyleFor(const ViewOptions& options) {
  if (options.noTitleBar) return wxBORDER_NONE;
  long style = wxCAPTION;
  if (!options.noResize) style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
  if (!options.noClose) style |= wxCLOSE_BOX;
  return style;
}

// The options' left and top count from the corner of area, not of the screen: area.x = 100 with
// left = 20 puts the frame at x = 120.
WebView::WebView(const wxRect& area, int max_height, const ViewOptions& options,
                 WebKitWebView* engine_view, const wxIconBundle& icons, ClosedCallback on_closed)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(options.title),
              wxPoint(area.x + options.left, area.y + options.top),
              wxSize(options.width, options.height), StyleFor(options), "frame"),
      id_(NextId()),
      engine_view_(engine_view),
      on_closed_(std::move(on_closed)) {
  // Held until the destructor, so engine_view_ stays valid even after the native window has
  // destroyed the widget.
  g_object_ref_sink(engine_view_);
  {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    views_by_id_[id_] = this;
  }
  SetMaxSize(wxSize(area.width, max_height));
  Bind(wxEVT_CLOSE_WINDOW, &WebView::OnClose, this);
  if (!icons.IsEmpty()) SetIcons(icons);

  // The native window takes its own reference and destroys the widget with itself.
  auto* host = new wxNativeWindow(this, wxID_ANY, GTK_WIDGET(engine_view_));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(host, 1, wxEXPAND);
  SetSizer(sizer);
  Layout();
}

// The position is read and handed over before Show. place_ is a member so that its address stays
// valid after this method returns.
void WebView::ShowAtPlace() {
  place_ = GetPosition();
  MoveToPlaceWhenMapped(*this, &place_);
  Show();
}

WebView::~WebView() { g_object_unref(engine_view_); }

// Takes the lock itself, and std::mutex is not recursive, so it must not be called with
// registry_mutex_ held. The constructor's initializer list runs it before the body locks.
ViewId WebView::NextId() {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  return ViewId{++last_id_};
}

// Unregisters first, because wxFrame::Destroy only schedules the deletion: the object lives on for
// a while, but lookups no longer find it. The lock is released before the engine is called, since
// a signal handler that looks a window up would need the same mutex.
bool WebView::Destroy() {
  {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    views_by_id_.erase(id_);
  }
  // Nothing of a closing window may load any more.
  webkit_web_view_stop_loading(engine_view_);
  const bool result = wxFrame::Destroy();
  // Closes often start from engine callbacks; deferred deletion waits for idle.
  wxWakeUpIdle();
  return result;
}

// Uses up one entry per call, so an address added twice can be taken twice.
bool WebView::TakeFrameRequest(const std::string& url) {
  auto it = std::find(frame_requests_.begin(), frame_requests_.end(), url);
  if (it == frame_requests_.end()) return false;
  frame_requests_.erase(it);
  return true;
}

// At the limit the oldest entry makes room: the 65th request pushes out the first, for which
// TakeFrameRequest then returns false.
void WebView::AddFrameRequest(const std::string& url) {
  if (frame_requests_.size() >= kMaxFrameRequests) frame_requests_.erase(frame_requests_.begin());
  frame_requests_.push_back(url);
}

WebView* WebView::FromEngineView(WebKitWebView* engine_view) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  for (const auto& [id, window] : views_by_id_) {
    if (window->engine_view_ == engine_view) return window;
  }
  return nullptr;
}

WebView* WebView::FromId(ViewId id) {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  const auto it = views_by_id_.find(id);
  return it == views_by_id_.end() ? nullptr : it->second;
}

void WebView::SetCloseGuard(CloseGuard guard) { close_guard_ = std::move(guard); }

// Returns a copy, so the caller can close windows while walking the list, and the lock is not held
// meanwhile.
std::vector<WebView*> WebView::All() {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  std::vector<WebView*> all;
  for (const auto& [id, window] : views_by_id_) all.push_back(window);
  return all;
}

// The order matters: a veto leaves the window untouched, and on_closed_ runs while the window is
// still registered, so FromId(id_) finds it there. Code that calls Destroy directly passes neither
// the guard nor the callback.
void WebView::OnClose(wxCloseEvent& event) {
  if (close_guard_ && !close_guard_(*this, event)) {
    event.Veto();
    return;
  }
  if (on_closed_) on_closed_(id_);
  Destroy();
}

}  // namespace opl
