#include "extension_link.h"

#include <string>

#include "app.h"
#include "util/log.h"
#include "web_view.h"
#include "webext/host.h"

namespace opl {

namespace {

// The extension cancelled a request in the page's process because it is for
// the quit address; the Processor still takes the request as it takes any
// other, so the session ends the same way.
void OnCancelledRequest(WebKitWebView* engine_view, const std::string& url) {
  LogDebug("requested resource URL %s", url.c_str());
  WebView* view = WebView::FromBrowser(engine_view);
  if (view != nullptr && wxGetApp().GetProcessor().OnUrlRequest(view, url, false)) {
    LogDebug("cancelled request for an allowed URL %s", url.c_str());
    return;
  }
  LogWarning("blocked URL %s", url.c_str());
}

}  // namespace

void ConfigureWebExtension(const Config& config) {
  WebExtensionHost& host = WebExtensionHost::Get();
  host.Configure({config.quitUrl, config.sendConfigKey, config.configKey});
  host.SetBlockedHandler(&OnCancelledRequest);
}

}  // namespace opl
