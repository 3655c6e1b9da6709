// WebView: the top-level window of one view, hosting one engine view that
// always fills its client area, and the registry of the windows that are open.
//
// Threads: everything here runs on the user-interface thread (the engine's
// signals arrive there too). The registry is still guarded by registry_mutex_
// so that a lookup is safe wherever it is made.
#pragma once

#include <webkit2/webkit2.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "logic/adapter.h"

class wxCloseEvent;

namespace opl {

class WebView : public wxFrame {
 public:
  // Called when the candidate closes the window, before it is destroyed.
  using ClosedCallback = std::function<void(ViewId id)>;

  // Creates the frame hidden, hosting engine_view (a floating reference is
  // sunk; the window owns the view from here on), gives it the next id and
  // registers it. Empty icons leave the toolkit's default.
  WebView(const wxRect& area, int max_height, const ViewOptions& options,
          WebKitWebView* engine_view, const wxIconBundle& icons, ClosedCallback on_closed);
  ~WebView() override;

  bool Destroy() override;

  // Shows the window where the constructor put it.
  void ShowAtPlace();

  ViewId id() const { return id_; }
  WebKitWebView* engine_view() const { return engine_view_; }

  // Frame requests this window let through that the engine has not yet reported
  // as started resources; they must not be checked a second time.
  bool TakeFrameRequest(const std::string& url);
  void AddFrameRequest(const std::string& url);

  // True once a page of its own was committed (a window that only carried a
  // download never commits one).
  bool has_page() const { return has_page_; }
  void set_has_page() { has_page_ = true; }

  // The window of an engine view or of an id, or null when there is none (never
  // was, or destroyed since): posted work looks its window up again this way.
  static WebView* FromEngineView(WebKitWebView* engine_view);
  static WebView* FromId(ViewId id);
  // The open windows in the order they were made.
  static std::vector<WebView*> All();

  // Asked before a window closes by the candidate's hand; false keeps it open.
  using CloseGuard = std::function<bool(const WebView& view, const wxCloseEvent& event)>;
  static void SetCloseGuard(CloseGuard guard);

  // wxFrame's style for the options: no title bar means no decoration at all,
  // and no window ever has a minimise box or a system menu.
  static long StyleFor(const ViewOptions& options);

 private:
  static ViewId NextId();
  void OnClose(wxCloseEvent& event);

  const ViewId id_;
  WebKitWebView* engine_view_;
  const ClosedCallback on_closed_;
  std::vector<std::string> frame_requests_;
  bool has_page_ = false;
  wxPoint place_;

  static std::mutex registry_mutex_;
  static std::map<ViewId, WebView*> views_by_id_;  // ordered: ids grow with each window
  static uint64_t last_id_;
  static CloseGuard close_guard_;
};

}  // namespace opl
