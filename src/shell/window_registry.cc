/*
 * Holds the map behind each lookup. Remove takes the entry out before it calls the listeners, so a
 * listener that looks the id up already gets null.
 */
#include "shell/window_registry.h"

namespace opl {

ViewId WindowRegistry::Add(BrowserWindow* window, WebKitWebView* engine_view) {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  // Counted up before use: the first window gets 1, and 0 is never handed out.
  const ViewId id{++last_id_};
  windows_.emplace(id, Entry{window, engine_view});
  return id;
}

void WindowRegistry::Remove(ViewId id) {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  // An unknown or already removed id ends here, so listeners hear of a window once.
  if (windows_.erase(id) == 0) return;
  for (const RemovedListener& listener : removed_listeners_) listener(id);
}

BrowserWindow* WindowRegistry::Find(ViewId id) const {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.window;
}

BrowserWindow* WindowRegistry::FindByEngineView(WebKitWebView* engine_view) const {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  // The map is keyed by id, so this walks the entries; the lowest id wins if two share a view.
  for (const auto& [id, entry] : windows_) {
    if (entry.engine_view == engine_view) return entry.window;
  }
  return nullptr;
}

std::vector<BrowserWindow*> WindowRegistry::All() const {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  std::vector<BrowserWindow*> all;
  all.reserve(windows_.size());
  for (const auto& [id, entry] : windows_) all.push_back(entry.window);
  return all;
}

void WindowRegistry::AddRemovedListener(RemovedListener listener) {
  OPL_CHECK_THREAD(thread_, "WindowRegistry");
  removed_listeners_.push_back(std::move(listener));
}

}  // namespace opl
