// The Processor as the shell sees it through the Adapter: load timers and the
// loading indicator, pop-ups, closing, and keep-on-top, driven by the test
// clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "logic/processor.h"
#include "processor_fixture.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

// The test clock counts in nanoseconds: a loadedTimeout of 3000, in milliseconds, runs out after
// Advance(3 * kSecond).
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kTenth = kSecond / 10;

TEST_F(RunningProcessorTest, ALoadTimerFiresOnceAfterTheLastFrameRequest) {
  Start();
  // Drops the calls that Start made, so that the counts below cover the requests of this test
  // alone.
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});

  // Two seconds is less than the 3 s timeout, so the first timer is still pending when the second
  // navigation comes.
  adapter_.Advance(20 * kTenth);
  // A second navigation after 2 s moves the deadline; the indicator is already on.
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://elsewhere.example/", RequestKind::kFrame))
      << "refused, and still arms the timer";
  // Deadlines are measured from here. The first request alone would have been due one second from
  // now.
  const int64_t armed_at = adapter_.Now();
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});

  // This stretch runs past the first deadline, at 1 s, and stops one nanosecond short of the
  // second. No reload in it shows that the second request replaced the first timer and did not add
  // another.
  adapter_.Advance(3 * kSecond - 1);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
  adapter_.Advance(1);
  EXPECT_EQ(adapter_.Now() - armed_at, 3 * kSecond);
  EXPECT_EQ(adapter_.Args("ReloadView"), Strings{"view1"});
  // Four seconds is longer than another full timeout, so a timer that repeated would show up as a
  // second reload.
  adapter_.Advance(40 * kTenth);
  EXPECT_EQ(adapter_.Count("ReloadView"), 1u) << "once per arming";
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"})
      << "a fired timer leaves the indicator on";

  EXPECT_EQ(adapter_.Calls("ReloadView").front().thread, std::this_thread::get_id())
      << "from a timer on the user-interface thread";
  EXPECT_EQ(adapter_.PendingTimers(), 0u);

  // The next navigation arms it again.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/2", RequestKind::kFrame));
  // The fired timer no longer counts as loading, so this arming is a first one again. That is why
  // "true" is sent a second time with no "false" between, unlike the navigation that replaced a
  // pending timer above.
  adapter_.Advance(30 * kTenth);
  EXPECT_EQ(adapter_.Count("ReloadView"), 2u);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "true"}));
}

TEST_F(RunningProcessorTest, ALoadedAddressDisarmsTheTimer) {
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/1", RequestKind::kFrame));
  // A resource that is not a loaded address neither arms nor is refused.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://cdn.example/lib.js", RequestKind::kResource));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});
  // One second into the 3 s timeout, so the timer is still pending when the loaded address comes.
  adapter_.Advance(10 * kTenth);
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/done.png", RequestKind::kResource));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));
  // Well past the original deadline at 3 s: a timer that was merely hidden by the indicator would
  // have reloaded the view by now.
  adapter_.Advance(50 * kTenth);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);

  // A loaded address by pattern, as a frame: not armed, decided by the allow rules.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/ready", RequestKind::kFrame));
  EXPECT_FALSE(
      processor_->OnUrlRequest(View(1), "https://exam.example/x/ready", RequestKind::kFrame));
  // A refused frame request normally arms the timer, as the first test shows. Here neither request
  // did, since both are loaded addresses.
  adapter_.Advance(50 * kTenth);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));
}

TEST_F(RunningProcessorTest, WithoutTimeoutNoTimerIsArmed) {
  // Zero switches the timer off. The indicator goes with it, because it is the arming that
  // switches it on.
  config_.urlWindows[kStart].loadedTimeout = 0;
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame));
  adapter_.Advance(100 * kTenth);
  EXPECT_EQ(adapter_.Count("ToggleLoading"), 0u);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
}

TEST_F(RunningProcessorTest, TwoViewsLoadingAtOnceShareTheIndicator) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  // The second start address has no exact entry, so view 2 takes its window from this pattern.
  // Copying the whole entry gives it the same 3 s timeout and the same loaded addresses as view 1.
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = config_.urlWindows[kStart];
  Start();
  adapter_.ClearCalls();

  processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame);
  processor_->OnUrlRequest(View(2), "https://exam.example/task/1", RequestKind::kFrame);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"}) << "switched on by the first arming";
  processor_->OnUrlRequest(View(1), "https://exam.example/done.png", RequestKind::kResource);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"}) << "the other view still loads";
  processor_->OnUrlRequest(View(2), "https://exam.example/done.png", RequestKind::kResource);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));

  // The count covers all views: a loaded address in a view that is not loading
  // switches the indicator off while exactly one other view is loading.
  processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame);
  // View 2 finished loading above, so the one load still pending belongs to view 1. The request
  // switches the indicator off but leaves that timer running.
  processor_->OnUrlRequest(View(2), "https://exam.example/done.png", RequestKind::kResource);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false", "true", "false"}));
  // View 1 is reloaded although the indicator is off. View 2 is missing from the list because its
  // own timer was disarmed by its first loaded address.
  adapter_.Advance(30 * kTenth);
  EXPECT_EQ(adapter_.Args("ReloadView"), Strings{"view1"});
}

TEST_F(RunningProcessorTest, PopupsOpenInTheirConfiguredWindows) {
  config_.urlWindows["https://exam.example/p"] = Window("exact");
  config_.urlRegexpWindows["https://exam\\.example/p.*"] = Window("pattern p");
  // Both patterns match /pq. The key with [p] is inserted later but tried first, because '['
  // (0x5B) sorts before 'p' (0x70).
  config_.urlRegexpWindows["https://exam\\.example/[p].*"] = Window("pattern [p]");
  config_.urlRegexpWindows["https://other\\.example/.*"] = Window("other");
  Start();
  // Set after the start window was created, so the full-screen sizes checked below show that a
  // popup uses the screen size at the time it opens.
  adapter_.SetScreenSize(1920, 1000);
  adapter_.ClearCalls();

  ASSERT_TRUE(processor_->OpenPopup("https://exam.example/p").ok());
  ASSERT_TRUE(processor_->OpenPopup("https://exam.example/pq").ok());
  // Not allowed, but routed: it opens, and its own requests are then refused.
  ASSERT_TRUE(processor_->OpenPopup("https://other.example/").ok());
  EXPECT_EQ(
      adapter_.Args("CreateView"),
      (Strings{"https://exam.example/p", "https://exam.example/pq", "https://other.example/"}));
  const std::vector<ViewOptions> options = adapter_.CreatedOptions();
  // One start window and three popups: ClearCalls drops the recorded calls but keeps the created
  // options, so index 0 is the start window.
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[1].title, "exact") << "the exact entry wins";
  EXPECT_EQ(options[2].title, "pattern [p]") << "then the first key in byte order";
  EXPECT_EQ(options[3].title, "other");
  EXPECT_EQ(options[3].width, 1920);
  EXPECT_EQ(options[3].height, 1000);

  // Views are numbered in the order they were created: 1 is the start window, 2 is /p, 3 is /pq
  // and 4 the other host. The allow rules cover all views alike, so view 3 may go to a task page
  // that its own window entry does not match.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(3), "https://exam.example/task/7", RequestKind::kFrame));
  EXPECT_FALSE(processor_->OnUrlRequest(View(4), "https://other.example/", RequestKind::kFrame));
}

TEST_F(RunningProcessorTest, PopupFailures) {
  Start();
  adapter_.ClearCalls();
  Error error = processor_->OpenPopup("https://nowhere.example/");
  EXPECT_EQ(error.code, Error::kInconsistentConfiguration);
  EXPECT_EQ(error.detail, "failed to find window for popup URL https://nowhere.example/");
  // The window is looked up before the adapter is touched, so a popup without one does not even
  // ask for the screen size.
  EXPECT_EQ(adapter_.Names(), Strings{});

  // Creations are counted from the beginning of the test, across ClearCalls: the start window was
  // the first, and the popup refused above made none. The next popup is therefore the second.
  adapter_.FailCreateView(2, Error(Error::kFailedToCreateBrowser, "out of windows"));
  error = processor_->OpenPopup(kStart);
  EXPECT_EQ(error.code, Error::kFailedToCreateBrowser);
  EXPECT_EQ(error.detail, "out of windows");
  // The address is allowed, so the refusal can come only from the view being unknown.
  EXPECT_FALSE(processor_->OnUrlRequest(View(2), kStart, RequestKind::kFrame))
      << "nothing was registered";
}

TEST_F(RunningProcessorTest, NoMoreThanMaxWindowsAreOpenAtOnce) {
  struct Case {
    int32_t max_windows;
    size_t popups;  // that open beside the start window
  };
  // The start window takes up one place, so a limit of 3 leaves two popups. Limits of 0 and -5 act
  // as 1: the start window still opens and no popup does.
  for (const Case c : {Case{3, 2}, Case{1, 0}, Case{0, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.max_windows);
    config_.maxWindows = c.max_windows;
    Start();
    adapter_.ClearCalls();
    for (size_t i = 0; i < c.popups; ++i) EXPECT_TRUE(processor_->OpenPopup(kStart).ok());
    // Many refusals in a row must not change the count of open windows or reach the adapter. The
    // CreateView count after the loop covers both.
    for (int i = 0; i < 100; ++i) {
      const Error error = processor_->OpenPopup(kStart);
      ASSERT_EQ(error.code, Error::kFailedToCreateBrowser);
      EXPECT_EQ(error.detail, StringFormat("too many windows (%d)", std::max(1, c.max_windows)));
    }
    EXPECT_EQ(adapter_.Count("CreateView"), c.popups);
    // Start assigns the new Processor over the old one, which would destroy the old one only after
    // the new one was created on the same adapter. Resetting first keeps two of them from sharing
    // it.
    processor_.reset();
  }
}

TEST_F(RunningProcessorTest, AWindowThatClosesMakesRoomForTheNext) {
  config_.maxWindows = 2;
  Start();
  ASSERT_TRUE(processor_->OpenPopup(kStart).ok());
  EXPECT_FALSE(processor_->HasRoomForWindow());
  // The start window stays open, so this close frees a place and does not end the session.
  processor_->OnViewClosed(View(2));
  EXPECT_TRUE(processor_->HasRoomForWindow());
  EXPECT_TRUE(processor_->OpenPopup(kStart).ok());
}

TEST_F(RunningProcessorTest, APopupWindowIsCreatedWithoutTheProcessorLocked) {
  Start();
  // The shell may process events while it creates a window; they may reach the
  // Processor on the same thread. With the lock held this would deadlock.
  bool reentered = false;
  // Installed after Start, so it runs for the popup and not for the start window. It executes
  // inside CreateView, on the thread that called OpenPopup.
  adapter_.SetCreateViewHook([this, &reentered] {
    // No program with this number was started. The call matters only because it enters the
    // Processor.
    processor_->OnAppExited(4242);
    reentered = processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame);
  });
  EXPECT_TRUE(processor_->OpenPopup(kStart).ok());
  EXPECT_TRUE(reentered);
}

TEST_F(RunningProcessorTest, ClosingTheLastWindowByHandClosesEverything) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = Window();
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.AddFile("/dl/a.txt.download");
  // The program started for the file gets the number 100, the first one the adapter hands out, and
  // it is still running when the windows close.
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  adapter_.ClearCalls();

  // One window remains, so nothing is closed yet, and the program keeps running too.
  processor_->OnViewClosed(View(1));
  EXPECT_EQ(adapter_.Names(), Strings{});
  EXPECT_FALSE(log_.Contains("no web views remain"));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame));

  processor_->OnViewClosed(View(2));
  EXPECT_EQ(log_.Count("Warning: no web views remain, closing...\n"), 1u);
  // There is no CloseView, because both windows were already gone and no longer registered. Only
  // the program is left to close before Finalize.
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});

  // A window closed by hand after everything was closed: the same again.
  processor_->OnViewClosed(View(2));
  EXPECT_EQ(log_.Count("Warning: no web views remain, closing...\n"), 2u);
  // The program was forgotten when it was closed, so the second round adds a Finalize but no
  // CloseApp.
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "Finalize", "Finalize"}));
}

TEST_F(RunningProcessorTest, CloseAllClosesProgramsThenViewsAndCanRunAgain) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = Window();
  config_.downloadRegexpCmds[".*\\.txt"] = {"viewer", "$FILE"};
  Start();
  for (const char* name : {"/dl/a.txt", "/dl/b.txt", "/dl/c.txt"}) {
    adapter_.AddFile(std::string(name) + ".download");
    // Each finished download starts its own program, so the three get the numbers 100, 101 and
    // 102.
    ASSERT_TRUE(processor_->downloads().OnDownloadComplete(std::string(name) + ".download"));
  }
  processor_->OnAppExited(101);  // ended by itself: no longer ours to close
  // Closing the first program fails. The failure is logged, and the other program, both views and
  // Finalize still follow.
  adapter_.FailCloseApp(100);
  adapter_.ClearCalls();

  processor_->CloseAll();
  EXPECT_EQ(adapter_.Names(),
            (Strings{"CloseApp", "CloseApp", "CloseView", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), (Strings{"100", "102"}));
  // Views are closed in the order of their handles, not the order they were opened, and view 2's
  // handle sorts before view 1's.
  EXPECT_EQ(adapter_.Args("CloseView"), (Strings{"view2", "view1"}));
  EXPECT_EQ(log_.Count("Warning: failed to close app: failed to close app (no such process)\n"),
            1u);

  adapter_.ClearCalls();
  processor_->CloseAll();
  // Programs and views are forgotten by the first call, including program 100, whose closing
  // failed: it is not tried again.
  EXPECT_EQ(adapter_.Names(), Strings{"Finalize"});
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame));
}

TEST_F(RunningProcessorTest, AProgramIsKeptOnTopOnceASecondWhileItRuns) {
  config_.keepAppOnTop = true;
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  // Longer than one round, so a keep-on-top timer started together with the Processor would still
  // be pending or would have raised something.
  adapter_.Advance(2 * kSecond);
  EXPECT_EQ(adapter_.PendingTimers(), 0u) << "no program: nothing to keep on top";

  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  // Raising fails in each round, to show that a failure is logged and the next round still comes.
  adapter_.FailBringAppToTop(100);
  adapter_.ClearCalls();
  adapter_.Advance(kSecond - 1);
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 0u) << "the first round a second after the start";
  adapter_.Advance(1);
  // The timer fires on this thread but hands the raise to a worker, so the call may be recorded a
  // little after Advance returns. Reading the count at once could miss it.
  ASSERT_TRUE(adapter_.WaitForCount("BringAppToTop", 1));
  adapter_.Advance(kSecond);
  ASSERT_TRUE(adapter_.WaitForCount("BringAppToTop", 2));
  EXPECT_EQ(adapter_.Args("BringAppToTop"), (Strings{"100", "100"}));
  EXPECT_NE(adapter_.Calls("BringAppToTop").front().thread, std::this_thread::get_id())
      << "raised by the worker, off the user-interface thread";
  // Waits as well, since the worker writes the warning after the failed call has returned.
  EXPECT_TRUE(log_.WaitForCount(
      "Warning: failed to bring app to top: failed to bring app to top (no window)\n", 2));

  processor_->OnAppExited(100);
  // The round that was already armed still fires once. It finds no program, raises nothing and
  // does not arm another.
  adapter_.Advance(5 * kSecond);
  EXPECT_EQ(adapter_.PendingTimers(), 0u) << "the round after the end stops";
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 2u);
}

TEST_F(RunningProcessorTest, TheProgramLastBroughtForwardIsKeptOnTopAndToolsEndWithTheSession) {
  config_.keepAppOnTop = true;
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  // Runs one round and gives the number of the program it raised, or "none" if no raise arrives.
  // The count taken beforehand keeps an earlier raise from being mistaken for this one.
  const auto raised_last = [this] {
    const size_t before = adapter_.Count("BringAppToTop");
    adapter_.Advance(kSecond);
    if (!adapter_.WaitForCount("BringAppToTop", before + 1)) return std::string("none");
    return adapter_.Args("BringAppToTop").back();
  };
  processor_->OnToolStarted(500);
  EXPECT_EQ(raised_last(), "500");

  // A download's program is in front once it starts; it does not replace the tool.
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  EXPECT_EQ(adapter_.Count("CloseApp"), 0u);
  EXPECT_EQ(raised_last(), "100");

  processor_->OnToolRaised(500);
  EXPECT_EQ(raised_last(), "500");
  processor_->OnToolRaised(777);  // not a tool: changes nothing
  EXPECT_EQ(raised_last(), "500");
  // With the tool gone, the program that is still running moves back to the front.
  processor_->OnAppExited(500);
  EXPECT_EQ(raised_last(), "100");

  processor_->OnToolStarted(501);
  // Marks where the closes of CloseAll begin in the recorded list, so that the slice below holds
  // nothing from earlier.
  const size_t closed = adapter_.Count("CloseApp");
  processor_->CloseAll();
  const Strings all = adapter_.Args("CloseApp");
  // The download's program and the tool that is still running are closed. Tool 500 is missing
  // because it exited before.
  EXPECT_EQ(Strings(all.begin() + static_cast<long>(closed), all.end()), (Strings{"100", "501"}));
}

TEST_F(RunningProcessorTest, WithoutKeepAppOnTopNoProgramIsRaised) {
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  // No frame request was made, so no load timer is pending either, and zero really means that
  // keep-on-top was not started.
  EXPECT_EQ(adapter_.PendingTimers(), 0u);
  adapter_.Advance(5 * kSecond);
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 0u);
}

TEST_F(RunningProcessorTest, DestroyingTheProcessorClosesNothingAndStopsItsTimers) {
  config_.keepAppOnTop = true;
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame);
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  EXPECT_EQ(adapter_.PendingTimers(), 2u) << "a load timer and keep-on-top";
  adapter_.ClearCalls();
  // Destruction alone makes no adapter call: closing programs and views and calling Finalize
  // belong to CloseAll. The timers must go, though, since a callback that outlived the Processor
  // would run on a destroyed object.
  processor_.reset();
  EXPECT_EQ(adapter_.Names(), Strings{});
  EXPECT_EQ(adapter_.PendingTimers(), 0u);
  adapter_.Advance(10 * kSecond);
  EXPECT_EQ(adapter_.Names(), Strings{});
}

TEST_F(RunningProcessorTest, ClosingAWindowStopsItsLoadTimer) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  // Gives the second view a window, so that closing view 1 does not close the last one and end the
  // session, which would hide what happens to the timer.
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = config_.urlWindows[kStart];
  Start();
  processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame);
  processor_->OnViewClosed(View(1));
  // Past the 3 s deadline: a timer left behind would ask the adapter to reload a view that no
  // longer exists.
  adapter_.Advance(10 * kSecond);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
  EXPECT_EQ(adapter_.PendingTimers(), 0u);
}

}  // namespace
}  // namespace opl
