// Engine: the browser engine as the shell holds it. One shared web context with
// its data in the cache folder, a hidden first view that starts the web process
// early, and the settings every window's view is made with.
//
// Threads: user-interface thread only (WebKitGTK runs on the GLib main loop,
// which is wxGTK's event loop).
#pragma once

#include <webkit2/webkit2.h>

#include <future>
#include <string>

#include "logic/adapter.h"
#include "logic/config.h"
#include "platform/rendering.h"
#include "shell/cache.h"
#include "util/error.h"
#include "util/glib_ptr.h"

namespace opl {

class WebExtensionHost;

class Engine {
 public:
  // The extension host is told of the context and of the first view.
  explicit Engine(WebExtensionHost& extension_host) : extension_host_(extension_host) {}

  // Starts the slow checks Load needs (whether the web-process sandbox works)
  // on a thread of their own; App calls it before the toolkit starts.
  void StartProbes();

  // Makes the context with the configured proxy, turns on the web-process
  // sandbox where it works and starts the web process on the chosen rendering
  // path. Runs as soon as the toolkit is up, so that nothing later waits for it.
  // The pages' local storage goes where a clean end keeps it, or where it goes
  // with the rest.
  Error Load(const RenderingChoice& rendering, CacheKeeps clean_end_keeps,
             const ProxyConfig& proxy);

  // Applies the configuration to the engine: user agent, switches, permissions.
  // kFailedToInitializeEngine before Load.
  Error Configure(const Config& config);

  // A new view on the shared context and settings (floating reference).
  WebKitWebView* NewView() const;

  // Null before Load.
  WebKitWebContext* context() const { return context_.get(); }
  // Whether pages may use the camera and microphone.
  bool media_streams() const { return media_streams_; }

 private:
  // One cefArgs entry; false when it has no engine equivalent.
  bool ApplySwitch(const std::string& name, const std::string& value);

  WebExtensionHost& extension_host_;
  std::future<bool> sandbox_probe_;  // started by StartProbes, taken by Load
  GObjectPtr<WebKitWebContext> context_;
  // Every window's view is related to it and so shares its web process.
  GObjectPtr<WebKitWebView> first_view_;
  GObjectPtr<WebKitSettings> settings_;
  RenderingChoice rendering_;  // set by Load
  bool media_streams_ = false;
};

}  // namespace opl
