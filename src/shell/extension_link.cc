#include "shell/extension_link.h"

#include <string>

#include "shell/blocked_url.h"
#include "shell/browser_window.h"
#include "shell/window_registry.h"
#include "util/log.h"
#include "webext/host.h"

namespace opl {

ExtensionLink::ExtensionLink(WebExtensionHost& host, WindowRegistry& registry)
    : host_(host), registry_(registry) {
  // The callback holds this object, so the link must still exist whenever the registry reports a
  // removed window.
  registry_.AddRemovedListener([this](ViewId view) { pairing_.Forget(view); });
}

// The Processor takes a cancelled request as it takes any request, so the
// session ends the same way.
void ExtensionLink::OnCancelledRequest(Processor& processor, WebKitWebView* engine_view,
                                       const std::string& url) {
  BrowserWindow* window = registry_.FindByEngineView(engine_view);
  // A view without a window has no id to pair by, so it skips this test and the Processor and ends
  // at the blocked-address log.
  if (window != nullptr &&
      !pairing_.FirstOfPair(window->id(), url, RequestPairing::Report::kCancelled)) {
    return;
  }
  LogDebug("requested resource URL %s", url.c_str());
  if (window != nullptr && processor.OnUrlRequest(window->id(), url, RequestKind::kResource)) {
    LogDebug("cancelled request for an allowed URL %s", url.c_str());
    return;
  }
  LogBlockedUrl(processor.GetConfig(), url);
}

void ExtensionLink::ReportRefusedResource(const Processor& processor, ViewId view,
                                          const std::string& url) {
  // Without the extension no cancellation will follow, so there is nothing to pair with and the
  // refusal is logged at once.
  if (!host_.ready()) {
    LogQuitAddressRequest(processor.GetConfig(), url);
    LogInfo("refused resource URL %s", url.c_str());
    return;
  }
  if (pairing_.FirstOfPair(view, url, RequestPairing::Report::kStarted)) {
    LogBlockedUrl(processor.GetConfig(), url);
  }
}

void ExtensionLink::Configure(const Config& config) {
  // The key goes into the pages' processes only when they are to sign with it.
  // Their console messages come only as far as the log's level shows them.
  const Logger::Level level = g_logger.min_level();
  const webext::ConsoleReport console = level <= Logger::Level::kDebug ? webext::ConsoleReport::kAll
                                        : level <= Logger::Level::kInfo
                                            ? webext::ConsoleReport::kErrors
                                            : webext::ConsoleReport::kNone;
  host_.Configure({config.quitUrl, config.sendConfigKey,
                   config.sendConfigKey ? config.configKey : std::string(), console});
}

void ExtensionLink::Connect(Processor& processor) {
  // The handler keeps a reference to the Processor, which must therefore outlive the host's last
  // call.
  host_.SetBlockedHandler([this, &processor](WebKitWebView* engine_view, const std::string& url) {
    OnCancelledRequest(processor, engine_view, url);
  });
}

void ExtensionLink::AttachView(WebKitWebView* engine_view) { host_.AttachView(engine_view); }

}  // namespace opl
