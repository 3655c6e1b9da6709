// GlibWorker: a thread of its own running a GMainContext of its own, for code
// that talks to a GLib library (libnm, GIO) without sharing the default
// context or blocking its callers. Work is posted to the thread; RunAndWait
// posts a job and waits a bounded time for the job to report its outcome,
// which it may do at once or from a later callback of an asynchronous call.
//
// Threads: Start and Stop run on the owner's thread; Post and RunAndWait on
// any thread (RunAndWait refuses to wait on the worker itself); Reply::Finish
// and the jobs on the worker. The context is the worker's thread-default
// context while the thread runs.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "util/glib_ptr.h"

namespace opl {

class GlibWorker {
 public:
  // The outcome of one job, shared by the caller that waits for it and the
  // worker code that finishes it. The code is the job's own result code.
  class Reply {
   public:
    // Worker thread. False when nobody waits for the outcome any more: it was
    // finished before, or the caller gave up.
    bool Finish(uint32_t code);

   private:
    friend class GlibWorker;

    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool abandoned_ = false;
    uint32_t code_ = 0;
  };

  enum class Wait {
    kFinished,  // the job finished its reply in time; code holds its result
    kTimedOut,  // the caller stopped waiting; the job goes on by itself
    kOnWorker,  // called on the worker thread, which cannot wait for itself
  };
  struct Outcome {
    Wait wait = Wait::kFinished;
    uint32_t code = 0;
  };

  using Job = std::function<void(const std::shared_ptr<Reply>&)>;

  GlibWorker();
  ~GlibWorker();  // stops the thread if it still runs

  GlibWorker(const GlibWorker&) = delete;
  GlibWorker& operator=(const GlibWorker&) = delete;

  // Starts the thread and its loop. on_exit runs on the worker once the loop
  // has ended, while the context is still the thread's default; whatever is
  // then still pending on the context is dispatched once before the thread ends.
  void Start(std::function<void()> on_exit = {});
  // Ends the loop after the work posted before, runs on_exit, and joins.
  void Stop();

  // Queues a function for the worker. Work posted after Stop is never run; it
  // is released with the context.
  void Post(std::function<void()> work);

  // Posts the job and waits at most timeout for it to finish its reply.
  Outcome RunAndWait(Job job, std::chrono::milliseconds timeout);

  bool OnWorker() const { return std::this_thread::get_id() == thread_id_.load(); }
  GMainContext* context() const { return context_.get(); }

 private:
  void ThreadMain();

  const GMainContextPtr context_;
  const GMainLoopPtr loop_;
  std::function<void()> on_exit_;  // set before the thread starts
  std::thread thread_;
  std::atomic<std::thread::id> thread_id_{};
};

}  // namespace opl
