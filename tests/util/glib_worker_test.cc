// GlibWorker: where jobs run, what a caller that waits is told, and what
// happens to work at the end. Waits are bounded by outcomes, never by clocks:
// a job that must time out never finishes its reply.
#include "util/glib_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace opl {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongWait = 30s;

TEST(GlibWorker, JobsRunInOrderOnTheWorkerWithItsContextAsDefault) {
  GlibWorker worker;
  std::vector<int> order;
  std::thread::id first_thread;
  // Posted before the thread has taken the context: still run there, not here.
  worker.Post([&] {
    first_thread = std::this_thread::get_id();
    order.push_back(1);
  });
  worker.Start();
  worker.Post([&] { order.push_back(2); });
  bool on_worker = false;
  bool default_context = false;
  const GlibWorker::Outcome outcome = worker.RunAndWait(
      [&](const std::shared_ptr<GlibWorker::Reply>& reply) {
        order.push_back(3);
        on_worker = worker.OnWorker();
        default_context = g_main_context_get_thread_default() == worker.context();
        reply->Finish(42);
      },
      kLongWait);
  EXPECT_EQ(outcome.wait, GlibWorker::Wait::kFinished);
  EXPECT_EQ(outcome.code, 42u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(first_thread, std::this_thread::get_id());
  EXPECT_TRUE(on_worker);
  EXPECT_TRUE(default_context);
  EXPECT_FALSE(worker.OnWorker());
}

TEST(GlibWorker, AReplyMayBeFinishedByALaterCallbackOnTheContext) {
  GlibWorker worker;
  worker.Start();
  const GlibWorker::Outcome outcome = worker.RunAndWait(
      [](const std::shared_ptr<GlibWorker::Reply>& reply) {
        // As an asynchronous call's completion would: from the thread's default context.
        GSource* later = g_idle_source_new();
        g_source_set_callback(
            later,
            [](gpointer data) -> gboolean {
              (*static_cast<std::shared_ptr<GlibWorker::Reply>*>(data))->Finish(7);
              return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<GlibWorker::Reply>(reply),
            [](gpointer data) { delete static_cast<std::shared_ptr<GlibWorker::Reply>*>(data); });
        g_source_attach(later, g_main_context_get_thread_default());
        g_source_unref(later);
      },
      kLongWait);
  EXPECT_EQ(outcome.wait, GlibWorker::Wait::kFinished);
  EXPECT_EQ(outcome.code, 7u);
}

TEST(GlibWorker, ACallerThatGaveUpIsNotFinishedLater) {
  GlibWorker worker;
  worker.Start();
  std::shared_ptr<GlibWorker::Reply> kept;
  const GlibWorker::Outcome late = worker.RunAndWait(
      [&](const std::shared_ptr<GlibWorker::Reply>& reply) { kept = reply; }, 1ms);
  EXPECT_EQ(late.wait, GlibWorker::Wait::kTimedOut);

  // The next job runs after the first; it finishes the abandoned reply and
  // reports whether anyone still took the outcome.
  const GlibWorker::Outcome second = worker.RunAndWait(
      [&](const std::shared_ptr<GlibWorker::Reply>& reply) {
        const bool taken = kept->Finish(1);
        reply->Finish(taken ? 1 : 0);
        EXPECT_FALSE(reply->Finish(2)) << "a reply is finished once";
      },
      kLongWait);
  EXPECT_EQ(second.wait, GlibWorker::Wait::kFinished);
  EXPECT_EQ(second.code, 0u);
}

TEST(GlibWorker, TheWorkerDoesNotWaitForItself) {
  GlibWorker worker;
  worker.Start();
  const GlibWorker::Outcome outcome = worker.RunAndWait(
      [&](const std::shared_ptr<GlibWorker::Reply>& reply) {
        const GlibWorker::Outcome inner = worker.RunAndWait(
            [](const std::shared_ptr<GlibWorker::Reply>& never) { never->Finish(9); }, kLongWait);
        reply->Finish(inner.wait == GlibWorker::Wait::kOnWorker ? 1 : 0);
      },
      kLongWait);
  EXPECT_EQ(outcome.code, 1u);
}

TEST(GlibWorker, StopRunsEarlierWorkThenTheExitHookOnTheWorkerAndDropsLaterWork) {
  std::vector<std::string> events;
  auto later = std::make_shared<int>(0);
  {
    GlibWorker worker;
    worker.Start(
        [&] { events.push_back(worker.OnWorker() ? "exit on worker" : "exit elsewhere"); });
    worker.Post([&] { events.push_back("posted"); });
    worker.Stop();
    worker.Post([&, later] { events.push_back("after stop"); });
    EXPECT_EQ(later.use_count(), 2);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"posted", "exit on worker"}));
  EXPECT_EQ(later.use_count(), 1) << "work never run is released with the worker";
}

}  // namespace
}  // namespace opl
