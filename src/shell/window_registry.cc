/*
 * Keeps the open windows in a map whose growing ids make its order the order of creation. Add and
 * Remove change it, the lookups return null for what is no longer there, and each of these calls
 * checks the thread first, as there is no lock.
 */
#include "shell/window_registry.h"

#include <cassert>

namespace opl {

WindowRegistry::WindowRegistry() : owner_(std::this_thread::get_id()) {}

void WindowRegistry::CheckThread() const {
  assert(std::this_thread::get_id() == owner_ && "window registry used off its thread");
}

ViewId WindowRegistry::Add(BrowserWindow* window, WebKitWebView* engine_view) {
  CheckThread();
  const ViewId id{++last_id_};
  windows_.emplace(id, Entry{window, engine_view});
  return id;
}

void WindowRegistry::Remove(ViewId id) {
  CheckThread();
  // An unknown id returns early, so removing a window twice tells the listeners once.
  if (windows_.erase(id) == 0) return;
  // The entry is already gone, so a listener that calls Find(id) gets null. A listener must not
  // add another one from here: growing the vector would invalidate this loop.
  for (const RemovedListener& listener : removed_listeners_) listener(id);
}

BrowserWindow* WindowRegistry::Find(ViewId id) const {
  CheckThread();
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.window;
}

BrowserWindow* WindowRegistry::FindByEngineView(WebKitWebView* engine_view) const {
  CheckThread();
  for (const auto& [id, entry] : windows_) {
    if (entry.engine_view == engine_view) return entry.window;
  }
  return nullptr;
}

std::vector<BrowserWindow*> WindowRegistry::All() const {
  CheckThread();
  std::vector<BrowserWindow*> all;
  all.reserve(windows_.size());
  for (const auto& [id, entry] : windows_) all.push_back(entry.window);
  return all;
}

void WindowRegistry::AddRemovedListener(RemovedListener listener) {
  CheckThread();
  removed_listeners_.push_back(std::move(listener));
}

}  // namespace opl
