// BrowserWindow: the top-level window of one view, hosting one engine view that
// always fills its client area. It is listed in the session's WindowRegistry
// from its construction until Destroy.
//
// Threads: everything here runs on the user-interface thread (the engine's
// signals arrive there too).
#pragma once

#include <webkit2/webkit2.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "logic/adapter.h"

class wxCloseEvent;

namespace opl {

class WindowRegistry;

class BrowserWindow : public wxFrame {
 public:
  // Called when the candidate closes the window, before it is destroyed.
  using ClosedCallback = std::function<void(ViewId id)>;
  // Asked before a window closes by the candidate's hand; false keeps it open.
  using CloseGuard = std::function<bool(const BrowserWindow& window, const wxCloseEvent& event)>;

  // Creates the frame hidden, hosting engine_view (a floating reference is
  // sunk; the window owns the view from here on), and registers it in
  // registry, which gives it its id. Empty icons leave the toolkit's default;
  // an empty guard lets every close through.
  BrowserWindow(WindowRegistry& registry, const wxRect& area, int max_height,
                const ViewOptions& options, WebKitWebView* engine_view, const wxIconBundle& icons,
                ClosedCallback on_closed, CloseGuard close_guard);
  ~BrowserWindow() override;

  bool Destroy() override;

  // When ShowAtPlace shows the window.
  enum class ShowWhen {
    kAtOnce,
    // Once its page has committed (or failed, or a second has passed). A view
    // of a web process that already runs, shown before its page can paint,
    // makes the engine hold the user-interface thread up to half a second on
    // its first draw while it waits for the page's first picture.
    kPageCommitted,
  };

  // Shows the window where the constructor put it.
  void ShowAtPlace(ShowWhen when);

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

  // Requests of the page the engine has started and not yet finished (or
  // failed): counted by the engine client, read by EndPage.
  void RequestStarted() { ++requests_under_way_; }
  void RequestEnded();

  // The orderly end of the page before its window goes: the requests under
  // way may finish, then the page is left for an empty one, so that its
  // pagehide and unload handlers run (and the beacons they send leave), and
  // what those started may finish too; then done. At most kPageEndLimitMs in
  // all, less when nothing is left. Once; a window closed by the candidate
  // goes at once.
  void EndPage(std::function<void()> done);
  static constexpr int kPageEndLimitMs = 2000;

  // wxFrame's style for the options: no title bar means no decoration at all,
  // and no window ever has a minimise box or a system menu.
  static long StyleFor(const ViewOptions& options);

 private:
  void OnClose(wxCloseEvent& event);
  void ShowNow();
  void StopWaitingToShow();
  void ContinueEnding();
  void FinishEnding();

  WindowRegistry& registry_;
  WebKitWebView* engine_view_;
  const ViewId id_;
  const ClosedCallback on_closed_;
  const CloseGuard close_guard_;
  std::vector<std::string> frame_requests_;
  bool has_page_ = false;
  wxPoint place_;
  // While ShowAtPlace waits for the page: the engine's signal handlers and the
  // latest moment.
  gulong committed_handler_ = 0;
  gulong failed_handler_ = 0;
  wxTimer show_timer_;
  // EndPage's state.
  enum class Ending { kNo, kRequests, kLeaving, kLeft, kDone };
  int requests_under_way_ = 0;
  Ending ending_ = Ending::kNo;
  std::function<void()> ended_;
  gulong left_handler_ = 0;
  guint end_limit_ = 0;
};

}  // namespace opl
