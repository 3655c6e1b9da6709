// ExtensionLink: the shell's part in the web process extension: the settings
// the session hands to it, the views it listens to, and what becomes of the
// requests it cancels. App owns it, beside the extension host it talks to.
// User-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "logic/config.h"
#include "logic/processor.h"
#include "shell/request_pairing.h"

namespace opl {

class WebExtensionHost;
class WindowRegistry;

class ExtensionLink {
 public:
  // Pairings of a window are dropped when it leaves registry.
  ExtensionLink(WebExtensionHost& host, WindowRegistry& registry);
  ExtensionLink(const ExtensionLink&) = delete;
  ExtensionLink& operator=(const ExtensionLink&) = delete;

  // Before the engine starts (Engine::Load): the quit address and, with
  // sendConfigKey, the configuration key go to every web process it launches.
  void Configure(const Config& config);

  // Once the Processor exists: the requests the extension cancels go to it.
  void Connect(Processor& processor);

  // The extension listens to a new view's pages.
  void AttachView(WebKitWebView* engine_view);

  // A started resource of a window that the Processor refused
  // (resource-load-started). With the extension running it is the quit
  // address, which the extension cancels; without it the request goes out all
  // the same.
  void ReportRefusedResource(const Processor& processor, ViewId view, const std::string& url);

 private:
  // The extension cancelled a request for the quit address in the page's
  // process.
  void OnCancelledRequest(Processor& processor, WebKitWebView* engine_view, const std::string& url);

  WebExtensionHost& host_;
  WindowRegistry& registry_;
  RequestPairing pairing_;
};

}  // namespace opl
