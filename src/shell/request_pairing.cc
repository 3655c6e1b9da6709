/*
 * Keeps a signed balance per window and address, so either kind of report can come first.
 */
#include "shell/request_pairing.h"

namespace opl {

bool RequestPairing::FirstOfPair(ViewId view, const std::string& url, Report report) {
  const int direction = report == Report::kStarted ? 1 : -1;
  const auto key = std::make_pair(view, url);
  int& balance = unpaired_[key];
  // Started, started, cancelled moves the balance 1, 2, 1 and returns true, true, false.
  const bool first = balance == 0 || (balance > 0) == (direction > 0);
  balance += direction;
  if (balance == 0) unpaired_.erase(key);
  return first;
}

void RequestPairing::Forget(ViewId view) {
  // The empty string sorts first, so this finds the window's lowest entry.
  auto it = unpaired_.lower_bound(std::make_pair(view, std::string()));
  while (it != unpaired_.end() && it->first.first == view) it = unpaired_.erase(it);
}

}  // namespace opl
