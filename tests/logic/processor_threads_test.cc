// The Processor's lock and the desktop: while the monitor thread waits on a
// program's windows, the user-interface thread still decides and closes.
#include <gtest/gtest.h>

#include <condition_variable>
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
  void Pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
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
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

class SlowDesktopTest : public RunningProcessorTest {
 protected:
  // A session with a program kept on top, and a monitor pass stuck in raising
  // its windows.
  void StartWithStuckRaise() {
    config_.keepAppOnTop = true;
    config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
    Start();
    adapter_.AddFile("/dl/a.txt.download");
    ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
    adapter_.SetBringAppToTopHook([this] { gate_.Pass(); });
    // The tenth pass is the first a second after the start: it raises.
    ticker_ = std::thread([this] { adapter_.Tick(10); });
    gate_.WaitUntilEntered();
    ASSERT_EQ(adapter_.Args("BringAppToTop"), Strings{"100"});
    adapter_.ClearCalls();
  }

  void TearDown() override {
    gate_.Open();
    if (ticker_.joinable()) ticker_.join();
    adapter_.SetBringAppToTopHook(nullptr);
    RunningProcessorTest::TearDown();
  }

  Gate gate_;
  std::thread ticker_;
};

TEST_F(SlowDesktopTest, NavigationsAreDecidedWhileAProgramIsBeingRaised) {
  StartWithStuckRaise();
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/1", RequestKind::kFrame));
  EXPECT_FALSE(
      processor_->OnUrlRequest(View(1), "https://elsewhere.example/", RequestKind::kFrame));
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://elsewhere.example/a.png", RequestKind::kResource));
  EXPECT_FALSE(gate_.open()) << "decided while the monitor was still stuck";
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});
}

TEST_F(SlowDesktopTest, TheSessionEndsWhileAProgramIsBeingRaised) {
  config_.quitUrl = "https://exam.example/quit";
  StartWithStuckRaise();
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/quit", RequestKind::kFrame));
  EXPECT_FALSE(gate_.open());
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
}

}  // namespace
}  // namespace opl
