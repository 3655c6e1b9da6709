// WindowRegistry: the browser windows that are open, by id and by engine view,
// in the order they were made. App owns the one registry of the session and
// hands it to whatever looks a window up (the Adapter, the engine client, the
// retry offer, the close guard, the web-process watch, the extension link).
//
// A window's id comes from here and is never given again, so work posted for a
// window that has gone since finds nothing instead of another window.
//
// Threads: user-interface thread only, like the windows it lists; every call
// checks that it comes from the thread that made the registry, in every build.
// There is no lock: a window pointer handed out is only good on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "logic/adapter.h"
#include "util/thread_check.h"

using WebKitWebView = struct _WebKitWebView;

namespace opl {

class BrowserWindow;

class WindowRegistry {
 public:
  // Called with the id of each window removed, in the order they were added.
  using RemovedListener = std::function<void(ViewId id)>;

  WindowRegistry() = default;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Registers a window (not dereferenced here) with its engine view and gives
  // it the next id.
  ViewId Add(BrowserWindow* window, WebKitWebView* engine_view);
  // Forgets the window of id (nothing when there is none) and tells the
  // listeners.
  void Remove(ViewId id);

  // The window of an id or of an engine view, or null when there is none
  // (never was, or removed since): posted work looks its window up again.
  BrowserWindow* Find(ViewId id) const;
  BrowserWindow* FindByEngineView(WebKitWebView* engine_view) const;
  // The open windows in the order they were made.
  std::vector<BrowserWindow*> All() const;

  void AddRemovedListener(RemovedListener listener);

 private:
  struct Entry {
    BrowserWindow* window;
    WebKitWebView* engine_view;
  };

  const ThreadChecker thread_;
  std::map<ViewId, Entry> windows_;  // ordered: ids grow with each window
  uint64_t last_id_ = 0;
  std::vector<RemovedListener> removed_listeners_;
};

}  // namespace opl
