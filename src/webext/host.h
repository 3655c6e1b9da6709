// The browser's side of its web process extension: where the library is, the
// data every web process starts with, and the messages its pages send back
// (the pages' console messages it logs itself).
//
// The engine reads the extensions folder and the start data when it launches a
// web process, so both are set on the context before the first view exists.
// App owns the one instance of the session, like the engine's context.
//
// Threads: user-interface thread only (WebKit's signals arrive there).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "util/error.h"
#include "webext/protocol.h"

namespace opl {

class WebExtensionHost {
 public:
  struct Settings {
    std::string quitUrl;
    bool sendConfigKey = false;
    std::string configKey;
    // Which of the pages' console messages reach the log.
    webext::ConsoleReport console = webext::ConsoleReport::kNone;
  };
  // A page's request for the quit address was cancelled in its web process.
  using BlockedHandler = std::function<void(WebKitWebView* engine_view, const std::string& url)>;

  static constexpr int64_t kReadyTimeoutNs = 20'000'000'000;

  WebExtensionHost() = default;
  WebExtensionHost(const WebExtensionHost&) = delete;
  WebExtensionHost& operator=(const WebExtensionHost&) = delete;

  // The folder holding the library for the executable at executable_path: beside
  // it (the build tree, or a private folder of an installation), else in the
  // library folders of its installation prefix. "" when none holds it.
  static std::string FindDirectory(const std::string& executable_path);

  // Before AttachContext.
  void Configure(Settings settings) { settings_ = std::move(settings); }
  void SetBlockedHandler(BlockedHandler handler) { on_blocked_ = std::move(handler); }

  // Points the context at the extension's folder and gives it the start data;
  // without a library that loads, the engine runs without it.
  void AttachContext(WebKitWebContext* context);
  // Listens to the view's pages (every view, the hidden first one included).
  void AttachView(WebKitWebView* engine_view);

  // Runs the event loop until a web process reports that the extension runs in
  // it, with the settings it was given. kFailedToInitializeEngine when the library
  // is missing or cannot be loaded, the web process ends first, or nothing
  // comes within timeout_ns.
  Error WaitUntilReady(int64_t timeout_ns = kReadyTimeoutNs);

  bool ready() const { return ready_; }

 private:
  static gboolean OnUserMessage(WebKitWebView* engine_view, WebKitUserMessage* message,
                                gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer self);

  Settings settings_;
  BlockedHandler on_blocked_;
  std::string library_error_;  // why the library cannot be used; "" when it can
  bool ready_ = false;
  bool signing_ = false;  // what the extension reported
  bool process_ended_ = false;
};

}  // namespace opl
