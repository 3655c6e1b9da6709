// The engine's pieces as the shell holds them: the shared web context with its
// website data manager (engine_app), and the per-view and download signal
// handlers (engine_client).
//
// Threads: WebKitGTK runs on the GLib main loop, which is wxGTK's event loop,
// so every signal here arrives on the user-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "app.h"
#include "logic/adapter.h"
#include "logic/config.h"

namespace opl {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The process-wide web context, made by LoadEngine so that it exists before the
// configuration is read; null before that.
WebKitWebContext* GetEngineContext();

class App::EngineApp {
 public:
  // Applies the configuration to the engine: user agent, switches, permissions.
  Error Init(const Config& config, const AdapterOptions& options);

  // A new engine view on the shared context and settings (floating reference).
  WebKitWebView* NewView() const;

  bool initialized() const { return settings_ != nullptr; }
  bool media_streams() const { return media_streams_; }

 private:
  // One cefArgs entry; false when it has no engine equivalent.
  bool ApplySwitch(const std::string& name, const std::string& value);

  GObjectPtr<WebKitSettings> settings_;
  bool media_streams_ = false;
};

class App::EngineClient {
 public:
  explicit EngineClient(App& app) : app_(app) {}

  // The context's download signals (once, after Init).
  void AttachContext(WebKitWebContext* context);
  // A new view's signals.
  void AttachView(WebKitWebView* engine_view);
  // Headless runs: looks for the first painted page.
  void WatchFirstPaint();

 private:
  static gboolean OnDecidePolicy(WebKitWebView* engine_view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnResourceLoadStarted(WebKitWebView* engine_view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* engine_view, WebKitNavigationAction* action,
                             gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                WebKitHitTestResult*, gpointer);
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

  // Closes the window that carried a download handed to a program, unless it
  // shows a page of its own (the candidate's exam page must stay).
  void CloseDownloadView(WebKitDownload* download);
  void RequestSnapshots();
  void CheckFrame(cairo_surface_t* surface);

  App& app_;
  guint paint_timer_ = 0;
  int snapshots_in_flight_ = 0;
};

}  // namespace opl
