// The engine's signals turned into the Processor's decisions: requests, pop-ups,
// context menus, permissions, downloads and the headless first paint.
#include <cairo.h>

#include <cstring>

#include "engine.h"
#include "engine_lockdown.h"
#include "web_process_watch.h"
#include "util/log.h"
#include "util/text.h"
#include "web_view.h"

namespace opl {

namespace {

// Building a std::string from a null pointer is undefined, so a null from the engine becomes an
// empty string here.
std::string ToString(const gchar* text) { return text != nullptr ? text : ""; }

// Documents without a request of their own: never refused, never reported.
bool IsLocalDocument(const std::string& url) { return url == "about:blank" || url == "about:srcdoc"; }

// A server's suggested name may carry folders ("../x"); only its last component
// names the file, so a download always lands inside its folder.
std::string SafeFileName(const std::string& suggested) {
  // For "a/b.pdf" the last slash is at index 1, so "b.pdf" remains; a name without a slash is kept
  // whole.
  const size_t slash = suggested.find_last_of('/');
  std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  // "dir/" leaves nothing after its slash, and "." or ".." would name a folder rather than a file,
  // so these get a fixed name.
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

// Key of the mark that OnDownloadFailed puts on a download and OnDownloadFinished looks for.
constexpr const char* kDownloadFailed = "opl-download-failed";

}  // namespace

// The handlers receive this as a bare pointer, so the client must outlive the signals. A second
// call would connect OnDownloadStarted twice and so double the handlers on each download.
void App::EngineClient::AttachContext(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), this);
}

void App::EngineClient::AttachView(WebKitWebView* engine_view) {
  g_signal_connect(engine_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(engine_view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
  g_signal_connect(engine_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(engine_view, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(engine_view, "permission-request", G_CALLBACK(OnPermissionRequest), this);
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  AttachLockdown(engine_view);
  WatchWebProcess(engine_view);
}

// TRUE tells the engine that the decision was made here, FALSE leaves it to the engine's default.
// An allowed address is noted in the view, so that OnResourceLoadStarted does not put the same
// document to the Processor again.
gboolean App::EngineClient::OnDecidePolicy(WebKitWebView* engine_view,
                                           WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  // New windows go on to "create", responses to the engine's own handling
  // (which turns what it cannot show into a download).
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  App& app = static_cast<EngineClient*>(self)->app_;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = ToString(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (IsLocalDocument(url)) return FALSE;

  LogInfo("requested frame URL %s", url.c_str());
  WebView* view = WebView::FromBrowser(engine_view);
  // An engine view without a window of the shell has nothing the Processor could judge the request
  // by, so it is refused.
  if (view == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The last argument is true for a frame's document and false for the resources reported by
  // OnResourceLoadStarted.
  if (!app.GetProcessor().OnUrlRequest(view, url, true)) {
    LogWarning("blocked URL %s", url.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Noted before the decision is used, because using it lets the load start, and the resource
  // signal that follows looks for this entry.
  view->AddFrameRequest(url);
  webkit_policy_decision_use(decision);
  return TRUE;
}

void App::EngineClient::OnResourceLoadStarted(WebKitWebView* engine_view,
                                              WebKitWebResource* resource,
                                              WebKitURIRequest* request, gpointer self) {
  App& app = static_cast<EngineClient*>(self)->app_;
  const std::string url = ToString(webkit_uri_request_get_uri(request));
  WebView* view = WebView::FromBrowser(engine_view);
  // Frame documents were decided when their navigation was.
  if (view != nullptr && view->TakeFrameRequest(url)) return;
  // The main resource is the page itself, whose navigation went through OnDecidePolicy.
  if (resource == webkit_web_view_get_main_resource(engine_view) || IsLocalDocument(url)) return;

  LogDebug("requested resource URL %s", url.c_str());
  // A single resource cannot be stopped here, so without a window the view's whole load is
  // stopped.
  if (view == nullptr) {
    webkit_web_view_stop_loading(engine_view);
    return;
  }
  // The engine offers no way to cancel a started resource from here. What the
  // Processor refuses besides windowless views is the quit address, whose
  // request ends the session all the same.
  if (!app.GetProcessor().OnUrlRequest(view, url, false)) {
    LogInfo("refused resource URL %s", url.c_str());
  }
}

// The address goes to the Processor, which opens the window through its own path; a failure is
// only logged, and the page gets no new view either way.
GtkWidget* App::EngineClient::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer self) {
  App& app = static_cast<EngineClient*>(self)->app_;
  const std::string url = ToString(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  const Error error = app.GetProcessor().OpenPopup(url);
  if (!error.ok()) LogError("failed to open popup window: %s", opl::ToString(error).c_str());
  return nullptr;  // the engine never opens a window of its own
}

gboolean App::EngineClient::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                          WebKitHitTestResult*, gpointer) {
  // TRUE stops the engine from showing its menu.
  return TRUE;
}

gboolean App::EngineClient::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                                gpointer self) {
  const App& app = static_cast<EngineClient*>(self)->app_;
  // Device information requests come from pages listing the cameras and microphones, so they share
  // the answer given for using them. Any other kind of request is denied.
  const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                     WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (media && app.engine_app_->media_streams()) {
    LogInfo("granted camera and microphone access");
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void App::EngineClient::OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event,
                                      gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  // Only a committed load counts as a page. A window whose navigation turned into a download
  // commits nothing, which is how CloseDownloadView tells it from one showing a page.
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (WebView* view = WebView::FromBrowser(engine_view)) view->set_has_page();
  }
  // Runs on every load event; WatchFirstPaint copes with repeated calls.
  if (client->app_.GetConfig().headless) client->WatchFirstPaint();
}

void App::EngineClient::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), self);
}

// The Processor gets the cleaned name and fills in path and launched. The download is cancelled
// when it declines or when its path cannot be turned into a URI.
gboolean App::EngineClient::OnDecideDestination(WebKitDownload* download, gchar* suggested_name,
                                                gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  const std::string name = SafeFileName(ToString(suggested_name));
  std::string path;
  bool launched = false;
  const bool proceed = client->app_.GetProcessor().OnBeforeDownload(name, path, launched);
  GCharPtr uri;
  if (proceed) {
    // g_filename_to_uri accepts absolute paths only, so a relative one is first resolved against
    // the current folder.
    GCharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
    uri.reset(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  }
  if (uri) {
    // If the destination already exists, the download fails instead of replacing the file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    LogDebug("downloading %s to %s", Printable(name).c_str(), Printable(path).c_str());
  } else {
    // The cancel comes back through OnDownloadFailed as cancelled by the user, which marks the
    // download without logging a warning.
    webkit_download_cancel(download);
  }
  if (launched) client->CloseDownloadView(download);
  return TRUE;
}

void App::EngineClient::OnDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
  // Marked before the test for a cancel, since "finished" follows a cancel too and must not report
  // a complete file.
  g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  LogWarning("download failed: %s", error->message);
}

void App::EngineClient::OnDownloadFinished(WebKitDownload* download, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  // A cancel or a failure also ends in "finished"; only a whole file is complete.
  if (g_object_get_data(G_OBJECT(download), kDownloadFailed) != nullptr) return;
  const gchar* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return;
  // The destination is the URI set in OnDecideDestination, so it is turned back into a path for
  // the Processor.
  GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  if (!path) return;
  bool launched = false;
  client->app_.GetProcessor().OnDownloadComplete(path.get(), launched);
  if (launched) client->CloseDownloadView(download);
}

void App::EngineClient::CloseDownloadView(WebKitDownload* download) {
  // Null for a download that no view started; there is then no window to close.
  WebKitWebView* engine_view = webkit_download_get_web_view(download);
  WebView* view = engine_view != nullptr ? WebView::FromBrowser(engine_view) : nullptr;
  if (view == nullptr) return;
  if (view->has_page()) {
    LogDebug("download handed to a program; its window shows a page and stays");
    return;
  }
  view->Close(true);
  // wxWidgets deletes closed windows in its idle processing, which might otherwise wait for the
  // next event.
  wxWakeUpIdle();
}

// Takes one round of snapshots at once, then one every 100 ms until a page has painted. A non-zero
// paint_timer_ means the timer is already running, so repeated calls add no second one.
void App::EngineClient::WatchFirstPaint() {
  if (app_.page_painted_) return;
  RequestSnapshots();
  if (paint_timer_ == 0) paint_timer_ = g_timeout_add(100, OnPaintTimer, this);
}

gboolean App::EngineClient::OnPaintTimer(gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  if (client->app_.page_painted_) {
    // Returning G_SOURCE_REMOVE destroys the source, so its id must be forgotten with it.
    client->paint_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  client->RequestSnapshots();
  return G_SOURCE_CONTINUE;
}

void App::EngineClient::RequestSnapshots() {
  // A new round waits until the last one has been answered: with three views the count rises to 3
  // and must fall back to 0. Slow snapshots therefore do not pile up behind the timer.
  if (snapshots_in_flight_ > 0) return;
  for (WebView* view : WebView::All()) {
    ++snapshots_in_flight_;
    webkit_web_view_get_snapshot(view->engine_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, this);
  }
}

void App::EngineClient::OnSnapshot(GObject* engine_view, GAsyncResult* result, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  // Counted down before the result is examined, because a failed snapshot must count as answered
  // too; otherwise no further round would start.
  --client->snapshots_in_flight_;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(engine_view), result, nullptr);
  if (surface == nullptr) return;
  client->CheckFrame(surface);
  cairo_surface_destroy(surface);
}

// A page counts as painted once a frame shows a second colour: a blank page (one
// colour) is not a started exam.
void App::EngineClient::CheckFrame(cairo_surface_t* surface) {
  // Only image surfaces give direct access to their pixels.
  if (app_.page_painted_ || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached them.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (data == nullptr) return;
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may exceed four times the width, so rows are found by byte
    // offset: with a stride of 4096, row 2 starts at byte 8192.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      // Zero means no colour has been taken yet, so fully transparent pixels are passed over at
      // first. After 0xffffffff is taken, a pixel of 0xff000000 counts as painted. The colour is
      // kept in app_ and compared across frames and views, not just within one frame.
      if (app_.first_pixel_ == 0) {
        app_.first_pixel_ = pixel;
      } else if (pixel != app_.first_pixel_) {
        app_.page_painted_ = true;
        LogInfo("started successfully");
        return;
      }
    }
  }
}

}  // namespace opl
