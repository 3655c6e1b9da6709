#include "shell/extension_link.h"

#include <map>
#include <string>
#include <utility>

#include "shell/web_view.h"
#include "util/log.h"
#include "webext/host.h"

namespace opl {

namespace {

// A request for the quit address reaches the shell twice while the extension
// runs: as a started resource and as the extension's report that it cancelled
// it, in either order (a redirect to it comes only as the report). The first of
// the pair is acted on and logged, the second dropped. Counts per view and
// address: above zero, started resources wait for their reports; below zero,
// reports wait for their resources.
std::map<std::pair<WebKitWebView*, std::string>, int> g_unpaired;

// True when this report is the first of its pair.
bool FirstOfPair(WebKitWebView* engine_view, const std::string& url, int direction) {
  const auto key = std::make_pair(engine_view, url);
  int& balance = g_unpaired[key];
  const bool first = balance == 0 || (balance > 0) == (direction > 0);
  balance += direction;
  if (balance == 0) g_unpaired.erase(key);
  return first;
}

constexpr int kStarted = 1;
constexpr int kCancelled = -1;

// The extension cancelled a request for the quit address in the page's
// process; the Processor takes it as it takes any request, so the session ends
// the same way.
void OnCancelledRequest(Processor& processor, WebKitWebView* engine_view, const std::string& url) {
  if (!FirstOfPair(engine_view, url, kCancelled)) return;
  LogDebug("requested resource URL %s", url.c_str());
  WebView* view = WebView::FromEngineView(engine_view);
  if (view != nullptr && processor.OnUrlRequest(view->id(), url, false)) {
    LogDebug("cancelled request for an allowed URL %s", url.c_str());
    return;
  }
  LogWarning(LogEvent(BlockedEvent(processor, url)).Url(url), "blocked URL %s", url.c_str());
}

}  // namespace

const char* BlockedEvent(const Processor& processor, const std::string& url) {
  return url == processor.GetConfig().quitUrl ? "quit-url" : "blocked-url";
}

void ReportRefusedResource(const Processor& processor, WebKitWebView* engine_view,
                           const std::string& url) {
  const LogEvent event = LogEvent(BlockedEvent(processor, url)).Url(url);
  if (!WebExtensionHost::Get().ready()) {
    LogInfo(event, "refused resource URL %s", url.c_str());
    return;
  }
  if (FirstOfPair(engine_view, url, kStarted)) LogWarning(event, "blocked URL %s", url.c_str());
}

void ConfigureWebExtension(const Config& config) {
  // The key goes into the pages' processes only when they are to sign with it.
  WebExtensionHost::Get().Configure({config.quitUrl, config.sendConfigKey,
                                     config.sendConfigKey ? config.configKey : std::string()});
}

void ConnectWebExtension(Processor& processor) {
  WebExtensionHost::Get().SetBlockedHandler(
      [&processor](WebKitWebView* engine_view, const std::string& url) {
        OnCancelledRequest(processor, engine_view, url);
      });
}

}  // namespace opl
