// RequestPairing: a request for the quit address reaches the shell twice while
// the web process extension runs: as a started resource and as the
// extension's report that it cancelled it, in either order (a redirect to it
// comes only as the report). The first of the pair is acted on and logged, the
// second dropped. Kept per window and address; a window's entries go with it.
//
// Threads: user-interface thread, like the reports.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "logic/adapter.h"

namespace opl {

class RequestPairing {
 public:
  enum class Report { kStarted, kCancelled };

  // True when this report is the first of its pair.
  bool FirstOfPair(ViewId view, const std::string& url, Report report);
  // Forgets what waits for its counterpart in a window that has gone.
  void Forget(ViewId view);
  // Window and address pairs with reports still waiting for their counterparts.
  size_t waiting() const { return unpaired_.size(); }

 private:
  // Above zero, started resources wait for their reports; below zero, reports
  // wait for their resources.
  std::map<std::pair<ViewId, std::string>, int> unpaired_;
};

}  // namespace opl
