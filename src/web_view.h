// WebView: the top-level window of one view, hosting one engine view that
// always fills its client area.
//
// Threads: everything here runs on the user-interface thread (the engine's
// signals arrive there too). The registry is still guarded by registryMutex so
// that a lookup is safe wherever it is made.
#pragma once

#include <webkit2/webkit2.h>
#include <wx/frame.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "logic/adapter.h"

class wxCloseEvent;

namespace opl {

class WebView : public wxFrame {
 public:
  // Creates the frame hidden, hosting engine_view (a floating reference is
  // sunk; the window owns the view from here on) and registers it.
  WebView(const wxRect& area, int max_height, const ViewOptions& options,
          WebKitWebView* engine_view);
  ~WebView() override;

  bool Destroy() override;

  // Shows the window where the constructor put it.
  void ShowAtPlace();

  WebKitWebView* engine_view() const { return engine_view_; }

  // Frame requests this window let through that the engine has not yet reported
  // as started resources; they must not be checked a second time.
  bool TakeFrameRequest(const std::string& url);
  void AddFrameRequest(const std::string& url);

  // True once a page of its own was committed (a window that only carried a
  // download never commits one).
  bool has_page() const { return has_page_; }
  void set_has_page() { has_page_ = true; }

  // The window of an engine view, or null when it has none (never had one, or
  // was destroyed).
  static WebView* FromBrowser(WebKitWebView* engine_view);
  // True while the window is registered (not destroyed); posted work checks it.
  static bool IsAlive(const void* view);
  static std::vector<WebView*> All();
  static void RaiseAll();

  // wxFrame's style for the options: no title bar means no decoration at all,
  // and no window ever has a minimise box or a system menu.
  static long StyleFor(const ViewOptions& options);

 private:
  void OnClose(wxCloseEvent& event);

  WebKitWebView* engine_view_;
  std::vector<std::string> frame_requests_;
  bool has_page_ = false;
  wxPoint place_;

  static std::mutex registryMutex;
  static std::map<WebKitWebView*, WebView*> viewsByWindow;
};

}  // namespace opl
