// EngineClient: the engine's signals turned into the Processor's decisions
// (requests, pop-ups, context menus, permissions, downloads), and, in headless
// runs, the watch for the first painted page.
//
// Threads: user-interface thread only; WebKitGTK emits every signal there.
#pragma once

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <set>
#include <string>

#include "logic/config.h"
#include "logic/processor.h"
#include "shell/network_process_watch.h"

namespace opl {

class ExtensionLink;
class WindowRegistry;

class EngineClient {
 public:
  // media_streams: pages may have the camera and microphone. windows finds the
  // window of a signal's view; the extension link hears of every view and of
  // the refused resources.
  EngineClient(Processor& processor, const Config& config, bool media_streams,
               WindowRegistry& windows, ExtensionLink& extension);
  ~EngineClient();

  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // The context's download signals (once).
  void AttachContext(WebKitWebContext* context);
  // A new view's signals.
  void AttachView(WebKitWebView* engine_view);

 private:
  static gboolean OnDecidePolicy(WebKitWebView* engine_view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnResourceLoadStarted(WebKitWebView* engine_view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* engine_view, WebKitNavigationAction* action,
                             gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self);
  static void OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name,
                                      gpointer self);
  static void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnDownloadFinished(WebKitDownload* download, gpointer self);
  static gboolean OnPaintTimer(gpointer self);
  static void OnSnapshot(GObject* engine_view, GAsyncResult* result, gpointer self);

  // A download that ended without a whole file (once per download).
  void FailDownload(WebKitDownload* download, const std::string& reason);
  // The network process has gone, and with it every download that was arriving.
  void OnNetworkProcessEnded();
  // Closes the window that carried a download handed to a program, unless it
  // shows a page of its own (the candidate's exam page must stay).
  void CloseDownloadView(WebKitDownload* download);
  // Headless runs: looks for the first painted page.
  void WatchFirstPaint();
  void RequestSnapshots();
  void CheckFrame(cairo_surface_t* surface);

  Processor& processor_;
  const Config& config_;
  const bool media_streams_;
  WindowRegistry& windows_;
  ExtensionLink& extension_;
  // The downloads that are arriving, each with a reference held.
  std::set<WebKitDownload*> arriving_;
  NetworkProcessWatch network_watch_;

  // The first paint: the colour of the first pixel seen, and whether a frame
  // with a second colour has shown up.
  guint paint_timer_ = 0;
  int snapshots_in_flight_ = 0;
  uint32_t first_pixel_ = 0;
  bool page_painted_ = false;
};

}  // namespace opl
