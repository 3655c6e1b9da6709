/*
 * Passes process ids through a single slot to one thread, started on first use, which empties the
 * slot before each raise.
 */
#include "logic/raise_worker.h"

#include <pthread.h>

#include "util/log.h"

namespace opl {

RaiseWorker::~RaiseWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Not joinable when Raise was never called.
  if (thread_.joinable()) thread_.join();
}

void RaiseWorker::Raise(long pid) {
  {
    std::lock_guard lock(mutex_);
    pending_ = pid;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "opl-raise");
        Run();
      });
    }
  }
  wake_.notify_all();
}

void RaiseWorker::Run() {
  for (;;) {
    long pid = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      // Stopping wins over a pending pid, which is dropped unraised.
      if (stop_) return;
      pid = *pending_;
      pending_.reset();
    }
    // The lock is released by now, so Raise can store a newer pid meanwhile.
    const Error error = adapter_.BringAppToTop(pid);
    if (!error.ok()) LogWarning("failed to bring app to top: %s", ToString(error).c_str());
  }
}

}  // namespace opl
