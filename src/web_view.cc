// Browser windows and their registry.
#include "web_view.h"

#include <gtk/gtk.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>

#include <algorithm>

#include "app.h"
#include "close_guard.h"
#include "util/log.h"

namespace opl {

std::mutex WebView::registryMutex;
std::map<WebKitWebView*, WebView*> WebView::viewsByWindow;

namespace {
// Frame requests remembered per window; a page that navigates without the
// engine ever reporting the resource (same-document moves) must not grow it.
constexpr size_t kMaxFrameRequests = 64;
}  // namespace

long WebView::StyleFor(const ViewOptions& options) {
  if (options.noTitleBar) return wxBORDER_NONE;
  long style = wxCAPTION;
  if (!options.noResize) style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
  if (!options.noClose) style |= wxCLOSE_BOX;
  return style;
}

WebView::WebView(const wxRect& area, int max_height, const ViewOptions& options,
                 WebKitWebView* engine_view)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(options.title),
              wxPoint(area.x + options.left, area.y + options.top),
              wxSize(options.width, options.height), StyleFor(options), "frame"),
      engine_view_(engine_view) {
  g_object_ref_sink(engine_view_);
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    viewsByWindow[engine_view_] = this;
  }
  SetMaxSize(wxSize(area.width, max_height));
  Bind(wxEVT_CLOSE_WINDOW, &WebView::OnClose, this);
  const wxIconBundle& icons = wxGetApp().GetAppIcons();
  if (!icons.IsEmpty()) SetIcons(icons);

  // The native window takes its own reference and destroys the widget with itself.
  auto* host = new wxNativeWindow(this, wxID_ANY, GTK_WIDGET(engine_view_));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(host, 1, wxEXPAND);
  SetSizer(sizer);
  Layout();
}

void WebView::ShowAtPlace() {
  place_ = GetPosition();
  // Window managers place a new window themselves despite its requested
  // position; a move of the mapped window is a request they honour.
  g_signal_connect(GetHandle(), "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     const wxPoint place = static_cast<WebView*>(self)->place_;
                     gtk_window_move(GTK_WINDOW(widget), place.x, place.y);
                     return FALSE;
                   }),
                   this);
  Show();
}

WebView::~WebView() { g_object_unref(engine_view_); }

bool WebView::Destroy() {
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = viewsByWindow.find(engine_view_);
    if (it != viewsByWindow.end() && it->second == this) viewsByWindow.erase(it);
  }
  // Nothing of a closing window may load any more.
  webkit_web_view_stop_loading(engine_view_);
  const bool result = wxFrame::Destroy();
  // Closes often start from engine callbacks; deferred deletion waits for idle.
  wxWakeUpIdle();
  return result;
}

bool WebView::TakeFrameRequest(const std::string& url) {
  auto it = std::find(frame_requests_.begin(), frame_requests_.end(), url);
  if (it == frame_requests_.end()) return false;
  frame_requests_.erase(it);
  return true;
}

void WebView::AddFrameRequest(const std::string& url) {
  if (frame_requests_.size() >= kMaxFrameRequests) frame_requests_.erase(frame_requests_.begin());
  frame_requests_.push_back(url);
}

WebView* WebView::FromBrowser(WebKitWebView* engine_view) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = viewsByWindow.find(engine_view);
  return it == viewsByWindow.end() ? nullptr : it->second;
}

bool WebView::IsAlive(const void* view) {
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const auto& [engine_view, window] : viewsByWindow) {
    if (window == view) return true;
  }
  return false;
}

std::vector<WebView*> WebView::All() {
  std::lock_guard<std::mutex> lock(registryMutex);
  std::vector<WebView*> all;
  for (const auto& [engine_view, window] : viewsByWindow) all.push_back(window);
  return all;
}

void WebView::RaiseAll() {
  std::lock_guard<std::mutex> lock(registryMutex);
  for (const auto& [engine_view, window] : viewsByWindow) window->Raise();
}

void WebView::OnClose(wxCloseEvent& event) {
  if (!MayClose(*this, event)) {
    event.Veto();
    return;
  }
  wxGetApp().GetProcessor().OnViewClosed(this);
  Destroy();
}

}  // namespace opl
