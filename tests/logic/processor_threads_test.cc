// The Processor's threads: while the raising worker waits on a program's
// windows, the user-interface thread still decides and closes; and the
// user-interface operations refuse every other thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logic/processor.h"
#include "processor_fixture.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

// Holds whoever passes it until the test opens it.
class Gate {
 public:
  // Announces the arrival before it waits. Waiting releases the mutex, so WaitUntilEntered and
  // Open can proceed meanwhile. Once the gate is open, later calls pass straight through.
  void Pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so this returns at once if the other thread got
    // here first.
    cv_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  // Shared by two kinds of waiter, one for entered_ and one for open_. Hence notify_all:
  // notify_one could wake the waiter whose condition does not hold yet.
  std::condition_variable cv_;
  // Both flags are guarded by mutex_ and change only from false to true.
  bool entered_ = false;
  bool open_ = false;
};

class SlowDesktopTest : public RunningProcessorTest {
 protected:
  // A session with a program kept on top, and its first raise stuck.
  void StartWithStuckRaise() {
    config_.keepAppOnTop = true;
    config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
    Start();
    adapter_.AddFile("/dl/a.txt.download");
    ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
    // Has to be in place before the clock moves, since the raise that the next line sets off is
    // the one to hold.
    adapter_.SetBringAppToTopHook([this] { gate_.Pass(); });
    adapter_.Advance(1'000'000'000);
    // The raise runs on the worker, so the test continues only when the worker is known to be held
    // inside it.
    gate_.WaitUntilEntered();
    ASSERT_EQ(adapter_.Args("BringAppToTop"), Strings{"100"});
    adapter_.ClearCalls();
  }

  void TearDown() override {
    // The gate opens first, so the worker is not still held when the base class destroys the
    // Processor. The hook uses this fixture's gate and is removed next. TearDown runs after a
    // failed assertion too, so the worker is released in that case as well.
    gate_.Open();
    adapter_.SetBringAppToTopHook(nullptr);
    RunningProcessorTest::TearDown();
  }

  Gate gate_;
};

TEST_F(SlowDesktopTest, NavigationsAreDecidedWhileAProgramIsBeingRaised) {
  StartWithStuckRaise();
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/1", RequestKind::kFrame));
  EXPECT_FALSE(
      processor_->OnUrlRequest(View(1), "https://elsewhere.example/", RequestKind::kFrame));
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://elsewhere.example/a.png", RequestKind::kResource));
  // Nothing has opened the gate, so the three answers above cannot have waited for the raise to
  // finish.
  EXPECT_FALSE(gate_.open()) << "decided while the raise was still stuck";
  // The first frame request arms the load timer and switches the indicator on. The refused one
  // arms it again without a second switch.
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});
}

TEST_F(SlowDesktopTest, TheSessionEndsWhileAProgramIsBeingRaised) {
  config_.quitUrl = "https://exam.example/quit";
  StartWithStuckRaise();
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/quit", RequestKind::kFrame));
  EXPECT_FALSE(gate_.open());
  // Program 100 is told to close although the raise of that same program has not returned.
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
}

// Each operation of the user-interface thread ends the process, in every
// build, when another thread calls it, before it decides anything.
TEST_F(RunningProcessorTest, EveryUserInterfaceOperationFromAnotherThreadIsAFatalReport) {
  // The child process starts the test binary anew and runs this test up to the fatal statement. A
  // plain fork of a process with several threads could copy locks held by threads that do not
  // exist in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Start();
  const struct {
    const char* operation;
    std::function<void(Processor&)> call;
  } calls[] = {
      {"OnUrlRequest",
       [](Processor& p) { (void)p.OnUrlRequest(ViewId{1}, kStart, RequestKind::kFrame); }},
      {"OpenPopup", [](Processor& p) { (void)p.OpenPopup(kStart); }},
      {"OnViewClosed", [](Processor& p) { p.OnViewClosed(ViewId{1}); }},
      {"OnAppExited", [](Processor& p) { p.OnAppExited(100); }},
      {"CheckQuitPassword", [](Processor& p) { (void)p.CheckQuitPassword("x"); }},
  };
  for (const auto& c : calls) {
    // The call happens in a child process, so the Processor here survives for the next entry. If
    // the operation returned normally, the join would finish, the statement would end and the
    // expectation would fail.
    EXPECT_DEATH(
        {
          std::thread other([&] { c.call(*processor_); });
          other.join();
        },
        "Fatal Error occured in file '.*\\.cc'\nLine: [0-9]+\nMessage: Processor called off "
        "its thread\n")
        << c.operation;
  }
}

// The same for the download policy the Processor owns.
TEST_F(RunningProcessorTest, EveryDownloadOperationFromAnotherThreadIsAFatalReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Start();
  const struct {
    const char* operation;
    std::function<void(DownloadPolicy&)> call;
  } calls[] = {
      {"OnBeforeDownload", [](DownloadPolicy& d) { (void)d.OnBeforeDownload("a.txt"); }},
      {"OnDownloadComplete", [](DownloadPolicy& d) { (void)d.OnDownloadComplete("/dl/a.txt"); }},
      {"OnDownloadFailed", [](DownloadPolicy& d) { d.OnDownloadFailed("/dl/a.txt", "broken"); }},
  };
  for (const auto& c : calls) {
    // The message names the policy and its own source file, so the check that fires is the
    // policy's. downloads() is also called on the other thread here and passes without a report of
    // its own.
    EXPECT_DEATH(
        {
          std::thread other([&] { c.call(processor_->downloads()); });
          other.join();
        },
        "Fatal Error occured in file '.*download_policy\\.cc'\nLine: [0-9]+\nMessage: "
        "DownloadPolicy called off its thread\n")
        << c.operation;
  }
}

}  // namespace
}  // namespace opl
