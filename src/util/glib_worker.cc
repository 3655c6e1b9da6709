/*
 * Callers hand functions to one thread by attaching sources to its private context, and that
 * thread's loop runs them. Stopping travels the same way, as a posted job. A waiting caller and
 * its job meet in a shared Reply, whose mutex decides whether the result or the timeout came
 * first.
 */
#include "util/glib_worker.h"

#include <utility>

namespace opl {

bool GlibWorker::Reply::Finish(uint32_t code) {
  std::lock_guard lock(mutex_);
  if (done_ || abandoned_) return false;
  code_ = code;
  done_ = true;
  finished_.notify_all();
  return true;
}

GlibWorker::GlibWorker()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

GlibWorker::~GlibWorker() { Stop(); }

void GlibWorker::Start(std::function<void()> on_exit) {
  on_exit_ = std::move(on_exit);
  thread_ = std::thread([this] { ThreadMain(); });
}

void GlibWorker::Stop() {
  if (!thread_.joinable()) return;
  GMainLoop* loop = loop_.get();
  // Posted, not called directly: a quit issued before the thread enters g_main_loop_run would be
  // lost, and the join would never return.
  Post([loop] { g_main_loop_quit(loop); });
  thread_.join();
}

// An idle source rather than g_main_context_invoke: invoke runs the function
// on the calling thread when no thread owns the context yet (a job posted
// right after Start) or any more (after Stop).
void GlibWorker::Post(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; at the default one, posted work isn't held back by
  // other ready sources.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context_.get());
  g_source_unref(source);
}

GlibWorker::Outcome GlibWorker::RunAndWait(Job job, std::chrono::milliseconds timeout) {
  if (OnWorker()) return {Wait::kOnWorker, 0};
  auto reply = std::make_shared<Reply>();
  // The job shares ownership of the reply, so finishing after the caller has timed out still
  // touches live memory.
  Post([job = std::move(job), reply] { job(reply); });
  std::unique_lock lock(reply->mutex_);
  // The predicate also catches a job that finished before the wait began.
  if (!reply->finished_.wait_for(lock, timeout, [&] { return reply->done_; })) {
    reply->abandoned_ = true;
    return {Wait::kTimedOut, 0};
  }
  return {Wait::kFinished, reply->code_};
}

void GlibWorker::ThreadMain() {
  thread_id_.store(std::this_thread::get_id());
  g_main_context_push_thread_default(context_.get());
  g_main_loop_run(loop_.get());
  if (on_exit_) on_exit_();
  // Repeats until nothing is ready, so work posted by on_exit or by these callbacks runs too.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context_.get());
}

}  // namespace opl
