// The engine's signals turned into the Processor's decisions: requests, pop-ups,
// context menus, permissions, downloads and the headless first paint.
#include "shell/engine_client.h"

#include <sys/stat.h>
#include <wx/app.h>

#include <cstring>
#include <string>

#include "shell/blocked_url.h"
#include "shell/browser_window.h"
#include "shell/extension_link.h"
#include "shell/window_registry.h"
#include "util/glib_ptr.h"
#include "util/log.h"
#include "util/phase.h"
#include "util/text.h"

namespace opl {

namespace {

// WebKit can hand out a null string, which std::string must not be built from; null becomes empty.
std::string ToString(const gchar* text) { return text != nullptr ? text : ""; }

// Documents without a request of their own: never refused, never reported.
bool IsLocalDocument(const std::string& url) {
  return url == "about:blank" || url == "about:srcdoc";
}

// Key of the mark that OnDownloadFailed leaves on a download for OnDownloadFinished to read.
constexpr const char* kDownloadFailed = "opl-download-failed";

std::string DestinationPath(WebKitDownload* download) {
  const gchar* destination = webkit_download_get_destination(download);
  if (destination == nullptr) return {};
  GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  return path ? std::string(path.get()) : std::string();
}

// Why a download the engine calls finished is not whole, or empty when it
// is. The engine takes a body that ends early for the end when the server
// gave no length; with a length, the stored size must match it. A coded body
// (compressed) is stored decoded, so its length says nothing about the file.
std::string MissingPart(WebKitDownload* download, const std::string& path) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return {};
  const guint64 expected = webkit_uri_response_get_content_length(response);
  if (expected == 0) return {};
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0) return {};
  struct stat info {};
  const guint64 stored = stat(path.c_str(), &info) == 0 ? static_cast<guint64>(info.st_size) : 0;
  if (stored == expected) return {};
  return StringFormat("the file is cut short: %llu of %llu bytes",
                      static_cast<unsigned long long>(stored),
                      static_cast<unsigned long long>(expected));
}

}  // namespace

EngineClient::EngineClient(Processor& processor, const Config& config, bool media_streams,
                           WindowRegistry& windows, ExtensionLink& extension)
    : processor_(processor),
      config_(config),
      media_streams_(media_streams),
      windows_(windows),
      extension_(extension),
      network_watch_([this] { OnNetworkProcessEnded(); }) {}

EngineClient::~EngineClient() {
  if (paint_timer_ != 0) g_source_remove(paint_timer_);
  for (WebKitDownload* download : arriving_) g_object_unref(download);
}

// Downloads are announced by the context rather than by a view; OnDownloadStarted then connects
// the handlers that follow each one.
void EngineClient::AttachContext(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), this);
}

void EngineClient::AttachView(WebKitWebView* engine_view) {
  g_signal_connect(engine_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(engine_view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), this);
  g_signal_connect(engine_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(engine_view, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(engine_view, "permission-request", G_CALLBACK(OnPermissionRequest), this);
  g_signal_connect(engine_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  extension_.AttachView(engine_view);
}

// FALSE leaves the decision to WebKit's default; TRUE means it was settled here with use or
// ignore. An allowed address is noted on the window, so that OnResourceLoadStarted can recognise
// the document's load and does not ask the Processor about it a second time.
gboolean EngineClient::OnDecidePolicy(WebKitWebView* engine_view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  // New windows go on to "create", responses to the engine's own handling
  // (which turns what it cannot show into a download).
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* client = static_cast<EngineClient*>(self);
  Processor& processor = client->processor_;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url =
      ToString(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (IsLocalDocument(url)) return FALSE;

  LogInfo("requested frame URL %s", url.c_str());
  BrowserWindow* view = client->windows_.FindByEngineView(engine_view);
  // A view without a window has no id to ask the Processor with, so its navigation is refused.
  if (view == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!processor.OnUrlRequest(view->id(), url, RequestKind::kFrame)) {
    LogBlockedUrl(processor.GetConfig(), url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Noted before the navigation goes on, since the load it starts will look for this entry.
  view->AddFrameRequest(url);
  webkit_policy_decision_use(decision);
  return TRUE;
}

namespace {

// One request of a page until the engine reports it finished or failed; the
// window is looked up again then, since it may be gone.
struct UnderWay {
  WindowRegistry* windows;
  WebKitWebView* engine_view;
  bool ended = false;
};

void EndUnderWay(UnderWay* request) {
  if (request->ended) return;
  request->ended = true;
  if (BrowserWindow* view = request->windows->FindByEngineView(request->engine_view)) {
    view->RequestEnded();
  }
}

void CountUnderWay(WindowRegistry& windows, WebKitWebView* engine_view,
                   WebKitWebResource* resource) {
  BrowserWindow* view = windows.FindByEngineView(engine_view);
  if (view == nullptr) return;
  auto* request = new UnderWay{&windows, engine_view};
  view->RequestStarted();
  g_signal_connect_data(
      resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer data) {
        EndUnderWay(static_cast<UnderWay*>(data));
      }),
      request,
      +[](gpointer data, GClosure*) {
        // The resource is gone: whatever it did, it is no longer under way.
        auto* request = static_cast<UnderWay*>(data);
        EndUnderWay(request);
        delete request;
      },
      GConnectFlags(0));
  g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer data) {
                     EndUnderWay(static_cast<UnderWay*>(data));
                   }),
                   request);
}

}  // namespace

void EngineClient::OnResourceLoadStarted(WebKitWebView* engine_view, WebKitWebResource* resource,
                                         WebKitURIRequest* request, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  Processor& processor = client->processor_;
  const std::string url = ToString(webkit_uri_request_get_uri(request));
  BrowserWindow* view = client->windows_.FindByEngineView(engine_view);
  // Frame documents were decided when their navigation was.
  if (view != nullptr && view->TakeFrameRequest(url)) return;
  if (resource == webkit_web_view_get_main_resource(engine_view) || IsLocalDocument(url)) return;

  LogDebug("requested resource URL %s", url.c_str());
  if (view == nullptr) {
    webkit_web_view_stop_loading(engine_view);
    return;
  }
  CountUnderWay(client->windows_, engine_view, resource);
  // The UI process cannot cancel a started resource; the web extension cancels
  // what the Processor refuses here (the quit address, whose request ends the
  // session all the same).
  if (!processor.OnUrlRequest(view->id(), url, RequestKind::kResource)) {
    client->extension_.ReportRefusedResource(processor, view->id(), url);
  }
}

GtkWidget* EngineClient::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  Processor& processor = static_cast<EngineClient*>(self)->processor_;
  const std::string url =
      ToString(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  const Error error = processor.OpenPopup(url);
  if (!error.ok()) {
    // The window limit's refusal says just that; other failures name their kind.
    const std::string text = error.code == Error::kFailedToCreateBrowser && !error.detail.empty()
                                 ? error.detail
                                 : opl::ToString(error);
    LogError(LogEvent("popup-refused").Url(url), "failed to open popup window: %s", text.c_str());
  }
  return nullptr;  // the engine never opens a window of its own
}

gboolean EngineClient::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
  // TRUE tells WebKit that the menu is dealt with, so none is shown.
  return TRUE;
}

// Answers at once, without asking the user. Camera, microphone and device list requests follow
// media_streams_; other kinds, such as location or notifications, are denied whatever its value.
gboolean EngineClient::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                           gpointer self) {
  const auto* client = static_cast<EngineClient*>(self);
  const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                     WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (media && client->media_streams_) {
    LogInfo("granted camera and microphone access");
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void EngineClient::OnLoadChanged(WebKitWebView* engine_view, WebKitLoadEvent event, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A navigation that turns into a download does not commit, so its window stays unmarked and
    // CloseDownloadView can tell it from one that shows a page.
    if (BrowserWindow* view = client->windows_.FindByEngineView(engine_view)) view->set_has_page();
  }
  if (client->config_.headless) client->WatchFirstPaint();
}

void EngineClient::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), self);
}

gboolean EngineClient::OnDecideDestination(WebKitDownload* download, gchar* suggested_name,
                                           gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  const DownloadStart start =
      client->processor_.downloads().OnBeforeDownload(ToString(suggested_name));
  GCharPtr uri;
  if (start.proceed) {
    GCharPtr absolute(g_canonicalize_filename(start.path.c_str(), nullptr));
    uri.reset(g_filename_to_uri(absolute.get(), nullptr, nullptr));
  }
  if (uri) {
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    client->arriving_.insert(static_cast<WebKitDownload*>(g_object_ref(download)));
    client->network_watch_.WatchCurrent();
    LogDebug("downloading %s to %s", Printable(start.name).c_str(), Printable(start.path).c_str());
  } else {
    // A path the engine cannot be given is a failed download like any other.
    if (start.proceed) {
      client->processor_.downloads().OnDownloadFailed(start.path, "no address for the path");
    }
    webkit_download_cancel(download);
  }
  if (start.program_tried) client->CloseDownloadView(download);
  return TRUE;
}

void EngineClient::OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self) {
  // A download refused before it started is cancelled, and was dealt with then.
  static_cast<EngineClient*>(self)->FailDownload(download, error->message);
}

void EngineClient::OnDownloadFinished(WebKitDownload* download, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  // A cancel or a failure also ends in "finished"; only a whole file is complete.
  if (g_object_get_data(G_OBJECT(download), kDownloadFailed) != nullptr) return;
  if (client->arriving_.count(download) == 0) return;
  const std::string path = DestinationPath(download);
  const std::string missing = MissingPart(download, path);
  if (!missing.empty()) {
    client->FailDownload(download, missing);
    return;
  }
  client->arriving_.erase(download);
  if (!path.empty() && client->processor_.downloads().OnDownloadComplete(path)) {
    client->CloseDownloadView(download);
  }
  g_object_unref(download);
}

void EngineClient::FailDownload(WebKitDownload* download, const std::string& reason) {
  if (g_object_get_data(G_OBJECT(download), kDownloadFailed) != nullptr) return;
  g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
  if (arriving_.erase(download) == 0) return;
  const std::string path = DestinationPath(download);
  if (!path.empty()) processor_.downloads().OnDownloadFailed(path, reason);
  g_object_unref(download);
}

void EngineClient::OnNetworkProcessEnded() {
  const std::set<WebKitDownload*> arriving = arriving_;
  // Not cancelled: the engine's download has nothing left to cancel, and
  // cancelling it then crashes the engine.
  for (WebKitDownload* download : arriving)
    FailDownload(download, "the engine's network process ended");
}

void EngineClient::CloseDownloadView(WebKitDownload* download) {
  WebKitWebView* engine_view = webkit_download_get_web_view(download);
  BrowserWindow* view = engine_view != nullptr ? windows_.FindByEngineView(engine_view) : nullptr;
  if (view == nullptr) return;
  if (view->has_page()) {
    LogDebug("download handed to a program; its window shows a page and stays");
    return;
  }
  // Forced, so the close event cannot be vetoed and MayClose agrees without a prompt.
  view->Close(true);
  // wxWidgets deletes closed top-level windows in idle time; waking it makes that happen without
  // waiting for another event.
  wxWakeUpIdle();
}

// Asks for frames at once and then every 100 ms until one counts as painted. Load events call this
// repeatedly; the check of paint_timer_ keeps them from starting a second timer.
void EngineClient::WatchFirstPaint() {
  if (page_painted_) return;
  RequestSnapshots();
  if (paint_timer_ == 0) paint_timer_ = g_timeout_add(100, OnPaintTimer, this);
}

gboolean EngineClient::OnPaintTimer(gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  if (client->page_painted_) {
    // The return value destroys the source, so the id is cleared to keep the destructor from
    // removing one that is gone.
    client->paint_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  client->RequestSnapshots();
  return G_SOURCE_CONTINUE;
}

// Runs one round at a time, so slow snapshots do not pile up. With three windows the count rises
// from 0 to 3, and timer ticks do nothing until all three have answered and it is back at 0.
void EngineClient::RequestSnapshots() {
  if (snapshots_in_flight_ > 0) return;
  for (BrowserWindow* view : windows_.All()) {
    ++snapshots_in_flight_;
    webkit_web_view_get_snapshot(view->engine_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, this);
  }
}

void EngineClient::OnSnapshot(GObject* engine_view, GAsyncResult* result, gpointer self) {
  auto* client = static_cast<EngineClient*>(self);
  // Counted down before the result is looked at; otherwise one failed snapshot would keep the
  // count above 0 and block every later round.
  --client->snapshots_in_flight_;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(engine_view), result, nullptr);
  if (surface == nullptr) return;
  client->CheckFrame(surface);
  cairo_surface_destroy(surface);
}

// A page counts as painted once a frame shows a second colour: a blank page (one
// colour) is not a started exam.
void EngineClient::CheckFrame(cairo_surface_t* surface) {
  // Other snapshots of a round can still arrive after the page has counted as painted, and the
  // pixel access below works on image surfaces only.
  if (page_painted_ || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (data == nullptr) return;
  for (int y = 0; y < height; ++y) {
    // Rows lie stride bytes apart, which may be more than the pixels fill, so the offset is
    // counted in bytes: with a stride of 5120, row 2 starts at byte 10240.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      // The first pixel that is not 0 becomes the reference and is kept from frame to frame; 0
      // means there is none yet. The pixels 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000 set it at the
      // second and count as painted at the fourth.
      if (first_pixel_ == 0) {
        first_pixel_ = pixel;
      } else if (pixel != first_pixel_) {
        page_painted_ = true;
        // Logged once at most per object, since the flag set above makes later calls return at
        // their first line.
        LogStartedSuccessfully();
        return;
      }
    }
  }
}

}  // namespace opl
