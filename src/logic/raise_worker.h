// RaiseWorker: raises a kept program's windows away from the user-interface
// thread, because raising waits on the desktop (X11 round trips, a window
// manager that is slow to answer) and the candidate's pages must not wait
// behind it. One request waits at most: a newer one replaces it, so a desktop
// that falls behind is never asked twice for the same second.
//
// Threads: Raise and the destructor on the user-interface thread; the worker
// thread (started at the first Raise) calls Adapter::BringAppToTop. mutex_
// guards pending_ and stop_.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "logic/adapter.h"

namespace opl {

class RaiseWorker {
 public:
  explicit RaiseWorker(Adapter& adapter) : adapter_(adapter) {}
  // Waits for a raise under way to return.
  ~RaiseWorker();
  RaiseWorker(const RaiseWorker&) = delete;
  RaiseWorker& operator=(const RaiseWorker&) = delete;

  // Queues a raise of the program's windows; a failure is logged at warning level.
  void Raise(long pid);

 private:
  void Run();

  Adapter& adapter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<long> pending_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace opl
