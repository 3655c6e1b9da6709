// The Processor as the shell sees it through the Adapter: start checks, start
// windows, the allow decision, the quit address, load timers and the loading
// indicator, pop-ups, closing, and the monitor thread driven by the test clock.
#include "logic/processor.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "processor_fixture.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

constexpr char kStart[] = "https://exam.example/";
constexpr int64_t kSecond = 1'000'000'000;

TEST_F(ProcessorTest, StartAddressesAreCheckedBeforeTheEngineStarts) {
  struct Case {
    Strings start;
    Strings allowed;
    Strings patterns;
    std::map<std::string, WindowConfig> windows;
    std::string detail;
  };
  const Case cases[] = {
      {{"https://a/"}, {"https://a/"}, {}, {}, "failed to find window for start URL https://a/"},
      {{"https://a/"}, {}, {}, {}, "forbidden start URL https://a/"},
      {{"https://a/"}, {}, {}, {{"https://a/", Window()}}, "forbidden start URL https://a/"},
      {{"https://a/"},
       {},
       {"https://b/.*"},
       {{"https://a/", Window()}},
       "forbidden start URL https://a/"},
      {{"https://a/", "https://b/"},
       {"https://a/"},
       {},
       {{"https://a/", Window()}},
       "forbidden start URL https://b/"},
      {{"https://a/", "https://b/"},
       {},
       {"https://./"},
       {{"https://a/", Window()}},
       "failed to find window for start URL https://b/"},
  };
  for (const auto& c : cases) {
    Config config;
    config.startUrls = c.start;
    config.allowedUrls = c.allowed;
    config.allowedUrlRegexps = c.patterns;
    config.urlWindows = c.windows;
    testing::RecordingAdapter adapter;
    const Result<std::unique_ptr<Processor>> created = Processor::Create(config, adapter);
    ASSERT_FALSE(created.ok()) << c.detail;
    EXPECT_EQ(created.code(), Error::kInconsistentConfiguration);
    EXPECT_EQ(created.error().detail, c.detail);
    EXPECT_EQ(adapter.Names(), Strings{}) << "nothing happens before the checks pass";
  }
}

TEST_F(ProcessorTest, AFailedInitialisationIsWrapped) {
  config_.startUrls = {kStart};
  config_.allowedUrls = {kStart};
  config_.urlWindows[kStart] = Window();
  config_.userAgent = "Agent/1";
  config_.userAgentProduct = "Product/2";

  adapter_.SetInitError(Error(Error::kFailedToInitializeEngine, "no display"));
  Result<std::unique_ptr<Processor>> created = Processor::Create(config_, adapter_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.code(), Error::kFailedToInitializeEngine);
  EXPECT_EQ(created.error().detail, "failed to initialize adapter: no display");
  EXPECT_EQ(adapter_.Names(), Strings{"Init"});
  EXPECT_EQ(adapter_.Args("Init"), Strings{"Agent/1, Product/2"});

  testing::RecordingAdapter quiet;
  quiet.SetInitError(Error(Error::kFailedToInitializeEngine));
  created = Processor::Create(config_, quiet);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(ToString(created.error()), "failed to initialize CEF (failed to initialize adapter)");
}

TEST_F(ProcessorTest, StartWindowsOpenInOrderWithTheirGeometry) {
  config_.startUrls = {"https://exam.example/one", "https://exam.example/two"};
  config_.allowedUrlRegexps = {"https://exam\\.example/.*"};
  WindowConfig one = Window("One");
  one.left = 0.1f;
  one.top = 0.25f;
  one.width = 0.5f;
  one.height = 0.5f;
  one.noResize = true;
  config_.urlWindows["https://exam.example/one"] = one;
  WindowConfig two = Window("Two");
  two.left = 0.3333f;
  two.top = 0.3333f;
  two.width = 0.6667f;
  two.height = 0.9999f;
  two.noTitleBar = true;
  two.noClose = true;
  config_.urlRegexpWindows["https://exam\\.example/t.*"] = two;
  Start();

  EXPECT_EQ(adapter_.Names(),
            (Strings{"Init", "GetScreenWidth", "GetScreenHeight", "CreateView", "CreateView"}));
  EXPECT_EQ(adapter_.Args("CreateView"),
            (Strings{"https://exam.example/one", "https://exam.example/two"}));
  const std::vector<ViewOptions> options = adapter_.CreatedOptions();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].left, 100);
  EXPECT_EQ(options[0].top, 200);
  EXPECT_EQ(options[0].height, 400);
  EXPECT_EQ(options[0].width, 500);
  EXPECT_EQ(options[0].title, "One");
  EXPECT_TRUE(options[0].noResize);
  EXPECT_FALSE(options[0].noTitleBar);
  EXPECT_FALSE(options[0].noClose);
  // Truncated, not rounded.
  EXPECT_EQ(options[1].left, 333);
  EXPECT_EQ(options[1].top, 266);
  EXPECT_EQ(options[1].height, 799);
  EXPECT_EQ(options[1].width, 666);
  EXPECT_EQ(options[1].title, "Two");
  EXPECT_FALSE(options[1].noResize);
  EXPECT_TRUE(options[1].noTitleBar);
  EXPECT_TRUE(options[1].noClose);
}

TEST(MakeViewOptions, FractionsOutsideTheScreenAreClampedNotWrapped) {
  WindowConfig window;
  window.left = 1e10f;
  window.top = -1e10f;
  window.width = 3.0f;
  window.height = 0.99999f;
  const ViewOptions options = MakeViewOptions(window, 1920, 1080);
  EXPECT_EQ(options.left, INT_MAX);
  EXPECT_EQ(options.top, INT_MIN);
  EXPECT_EQ(options.width, 5760);
  EXPECT_EQ(options.height, 1079);
}

TEST_F(ProcessorTest, AFailedStartWindowClosesTheOpenedOnesThenFinalizes) {
  config_.startUrls = {"https://a/1", "https://a/2", "https://a/3"};
  config_.allowedUrlRegexps = {"https://a/.*"};
  config_.urlRegexpWindows["https://a/.*"] = Window();
  adapter_.FailCreateView(3, Error(Error::kFailedToCreateBrowser, "no engine"));

  const Result<std::unique_ptr<Processor>> created = Processor::Create(config_, adapter_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.code(), Error::kFailedToCreateBrowser);
  EXPECT_EQ(created.error().detail, "no engine");
  EXPECT_EQ(adapter_.Names(),
            (Strings{"Init", "GetScreenWidth", "GetScreenHeight", "CreateView", "CreateView",
                     "CreateView", "CloseView", "CloseView", "Finalize"}));
  // Handle order: the second view's handle sorts before the first one's.
  EXPECT_EQ(adapter_.Args("CloseView"), (Strings{"view2", "view1"}));
}

TEST_F(ProcessorTest, NoStartAddressesOpenNoWindow) {
  Start();
  EXPECT_EQ(adapter_.Names(), (Strings{"Init", "GetScreenWidth", "GetScreenHeight"}));
}

class RunningProcessorTest : public ProcessorTest {
 protected:
  void SetUp() override {
    config_.startUrls = {kStart};
    config_.allowedUrls = {kStart};
    config_.allowedUrlRegexps = {"https://exam\\.example/task/.*"};
    config_.urlWindows[kStart] = Window("Exam", 3000);
    config_.urlWindows[kStart].loadedUrls = {"https://exam.example/done.png"};
    config_.urlWindows[kStart].loadedUrlRegexps = {"https://exam\\.example/.*/ready"};
    config_.downloadDir = "/dl";
    config_.downloadCmdDir = "/dl";
  }
  ViewId View(int nth) { return adapter_.View(nth); }
};

TEST_F(RunningProcessorTest, FrameRequestsNeedAnAllowRuleOtherRequestsDoNot) {
  config_.urlWindows[kStart].loadedTimeout = 0;
  Start();
  struct Case {
    const char* url;
    bool frame;
    bool allowed;
  };
  const Case cases[] = {
      {kStart, true, true},
      {"https://exam.example/task/1", true, true},
      {"https://exam.example/task/", true, true},
      {"https://exam.example/task", true, false},
      {"https://exam.example", true, false},
      {"https://exam.example/?q", true, false},
      {"HTTPS://EXAM.EXAMPLE/", true, false},
      {"https://exam.example/TASK/1", true, false},
      {"https://elsewhere.example/", true, false},
      {"https://elsewhere.example/x.js", false, true},
      {"https://exam.example/done.png", true, false},
      {"https://exam.example/done.png", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processor_->OnUrlRequest(View(1), c.url, c.frame), c.allowed)
        << c.url << " " << c.frame;
  }
  EXPECT_FALSE(processor_->OnUrlRequest(ViewId{}, kStart, true)) << "unknown view";
  EXPECT_FALSE(processor_->OnUrlRequest(ViewId{}, "https://elsewhere.example/x.js", false));
  EXPECT_EQ(adapter_.Count("ToggleLoading"), 0u);
}

TEST_F(RunningProcessorTest, WithoutAllowRulesOnlyNonFrameRequestsPass) {
  config_.startUrls.clear();
  config_.allowedUrls.clear();
  config_.allowedUrlRegexps.clear();
  Start();
  ASSERT_TRUE(processor_->OpenPopup(kStart).ok());
  const ViewId popup = View(1);
  EXPECT_FALSE(processor_->OnUrlRequest(popup, kStart, true));
  EXPECT_FALSE(processor_->OnUrlRequest(popup, "about:blank", true));
  EXPECT_TRUE(processor_->OnUrlRequest(popup, "https://any.example/style.css", false));
}

TEST_F(RunningProcessorTest, AFaultyAllowRuleIsReportedOnEveryFrameRequestThatReachesIt) {
  config_.allowedUrlRegexps = {"https://exam\\.example/(", "https://exam\\.example/task/.*"};
  Start();
  const std::string line = "Error: failed to compile regexp 'https://exam\\.example/(' (code 5)\n";
  const size_t before = log_.Count(line);

  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/task/1", true));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/x", true));
  EXPECT_EQ(log_.Count(line), before + 2);

  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, true)) << "exact entries come first";
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/x.png", false));
  EXPECT_EQ(log_.Count(line), before + 2) << "neither reaches the patterns";
}

TEST_F(RunningProcessorTest, TheQuitAddressEndsTheSessionForAnyRequest) {
  config_.quitUrl = "https://exam.example/quit";
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->OnDownloadComplete("/dl/a.txt.download"));
  adapter_.ClearCalls();

  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/quit", false));
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
  EXPECT_EQ(adapter_.Args("CloseView"), Strings{"view1"});

  // Even from a window that is already gone, and as often as it comes.
  adapter_.ClearCalls();
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/quit", true));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, true)) << "the view is closed";
  EXPECT_EQ(adapter_.Names(), Strings{"Finalize"});
}

TEST_F(RunningProcessorTest, WithoutQuitAddressNothingQuits) {
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/quit.png", false));
  EXPECT_EQ(adapter_.Count("Finalize"), 0u);
}

TEST_F(RunningProcessorTest, ALoadTimerFiresOnceAfterTheLastFrameRequest) {
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, true));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});

  adapter_.Tick(20);
  // A second navigation after 2 s moves the deadline; the indicator is already on.
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://elsewhere.example/", true))
      << "refused, and still arms the timer";
  const int64_t armed_at = adapter_.Now();
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});

  adapter_.Tick(29);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
  adapter_.Tick(1);
  EXPECT_EQ(adapter_.Now() - armed_at, 3 * kSecond);
  EXPECT_EQ(adapter_.Args("ReloadView"), Strings{"view1"});
  adapter_.Tick(40);
  EXPECT_EQ(adapter_.Count("ReloadView"), 1u) << "once per arming";
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"})
      << "a fired timer leaves the indicator on";

  const auto reload = adapter_.Calls("ReloadView").front();
  EXPECT_NE(reload.thread, std::this_thread::get_id());
  EXPECT_EQ(reload.thread, adapter_.Calls("Sleep").back().thread) << "from the monitor thread";

  // The next navigation arms it again.
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/task/2", true));
  adapter_.Tick(30);
  EXPECT_EQ(adapter_.Count("ReloadView"), 2u);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "true"}));
}

TEST_F(RunningProcessorTest, ALoadedAddressDisarmsTheTimer) {
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/task/1", true));
  // A resource that is not a loaded address neither arms nor is refused.
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://cdn.example/lib.js", false));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"});
  adapter_.Tick(10);
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/done.png", false));
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));
  adapter_.Tick(50);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);

  // A loaded address by pattern, as a frame: not armed, decided by the allow rules.
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), "https://exam.example/task/ready", true));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/x/ready", true));
  adapter_.Tick(50);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));
}

TEST_F(RunningProcessorTest, WithoutTimeoutNoTimerIsArmed) {
  config_.urlWindows[kStart].loadedTimeout = 0;
  Start();
  adapter_.ClearCalls();
  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, true));
  adapter_.Tick(100);
  EXPECT_EQ(adapter_.Count("ToggleLoading"), 0u);
  EXPECT_EQ(adapter_.Count("ReloadView"), 0u);
}

TEST_F(RunningProcessorTest, TwoViewsLoadingAtOnceShareTheIndicator) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = config_.urlWindows[kStart];
  Start();
  adapter_.ClearCalls();

  processor_->OnUrlRequest(View(1), kStart, true);
  processor_->OnUrlRequest(View(2), "https://exam.example/task/1", true);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"}) << "switched on by the first arming";
  processor_->OnUrlRequest(View(1), "https://exam.example/done.png", false);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), Strings{"true"}) << "the other view still loads";
  processor_->OnUrlRequest(View(2), "https://exam.example/done.png", false);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false"}));

  // The count covers all views: a loaded address in a view that is not loading
  // switches the indicator off while exactly one other view is loading.
  processor_->OnUrlRequest(View(1), kStart, true);
  processor_->OnUrlRequest(View(2), "https://exam.example/done.png", false);
  EXPECT_EQ(adapter_.Args("ToggleLoading"), (Strings{"true", "false", "true", "false"}));
  adapter_.Tick(30);
  EXPECT_EQ(adapter_.Args("ReloadView"), Strings{"view1"});
}

TEST_F(RunningProcessorTest, PopupsOpenInTheirConfiguredWindows) {
  config_.urlWindows["https://exam.example/p"] = Window("exact");
  config_.urlRegexpWindows["https://exam\\.example/p.*"] = Window("pattern p");
  config_.urlRegexpWindows["https://exam\\.example/[p].*"] = Window("pattern [p]");
  config_.urlRegexpWindows["https://other\\.example/.*"] = Window("other");
  Start();
  adapter_.SetScreenSize(1920, 1000);
  adapter_.ClearCalls();

  ASSERT_TRUE(processor_->OpenPopup("https://exam.example/p").ok());
  ASSERT_TRUE(processor_->OpenPopup("https://exam.example/pq").ok());
  // Not allowed, but routed: it opens, and its own requests are then refused.
  ASSERT_TRUE(processor_->OpenPopup("https://other.example/").ok());
  EXPECT_EQ(adapter_.Names(), (Strings{"GetScreenHeight", "GetScreenWidth", "CreateView",
                                       "GetScreenHeight", "GetScreenWidth", "CreateView",
                                       "GetScreenHeight", "GetScreenWidth", "CreateView"}));
  const std::vector<ViewOptions> options = adapter_.CreatedOptions();
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[1].title, "exact") << "the exact entry wins";
  EXPECT_EQ(options[2].title, "pattern [p]") << "then the first key in byte order";
  EXPECT_EQ(options[3].title, "other");
  EXPECT_EQ(options[3].width, 1920);
  EXPECT_EQ(options[3].height, 1000);

  EXPECT_TRUE(processor_->OnUrlRequest(View(3), "https://exam.example/task/7", true));
  EXPECT_FALSE(processor_->OnUrlRequest(View(4), "https://other.example/", true));
}

TEST_F(RunningProcessorTest, PopupFailures) {
  Start();
  adapter_.ClearCalls();
  Error error = processor_->OpenPopup("https://nowhere.example/");
  EXPECT_EQ(error.code, Error::kInconsistentConfiguration);
  EXPECT_EQ(error.detail, "failed to find window for popup URL https://nowhere.example/");
  EXPECT_EQ(adapter_.Names(), Strings{});

  adapter_.FailCreateView(2, Error(Error::kFailedToCreateBrowser, "out of windows"));
  error = processor_->OpenPopup(kStart);
  EXPECT_EQ(error.code, Error::kFailedToCreateBrowser);
  EXPECT_EQ(error.detail, "out of windows");
  EXPECT_FALSE(processor_->OnUrlRequest(View(2), kStart, true)) << "nothing was registered";
}

TEST_F(RunningProcessorTest, APopupWindowIsCreatedWithoutTheProcessorLocked) {
  Start();
  // The shell may process events while it creates a window; they may reach the
  // Processor on the same thread. With the lock held this would deadlock.
  bool reentered = false;
  adapter_.SetCreateViewHook([this, &reentered] {
    processor_->OnAppExited(4242);
    reentered = processor_->OnUrlRequest(View(1), kStart, true);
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
  ASSERT_TRUE(processor_->OnDownloadComplete("/dl/a.txt.download"));
  adapter_.ClearCalls();

  processor_->OnViewClosed(View(1));
  EXPECT_EQ(adapter_.Names(), Strings{});
  EXPECT_FALSE(log_.Contains("no web views remain"));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, true));

  processor_->OnViewClosed(View(2));
  EXPECT_EQ(log_.Count("Warning: no web views remain, closing...\n"), 1u);
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});

  // A window closed by hand after everything was closed: the same again.
  processor_->OnViewClosed(View(2));
  EXPECT_EQ(log_.Count("Warning: no web views remain, closing...\n"), 2u);
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "Finalize", "Finalize"}));
}

TEST_F(RunningProcessorTest, CloseAllClosesProgramsThenViewsAndCanRunAgain) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = Window();
  config_.downloadRegexpCmds[".*\\.txt"] = {"viewer", "$FILE"};
  Start();
  for (const char* name : {"/dl/a.txt", "/dl/b.txt", "/dl/c.txt"}) {
    adapter_.AddFile(std::string(name) + ".download");
    ASSERT_TRUE(processor_->OnDownloadComplete(std::string(name) + ".download"));
  }
  processor_->OnAppExited(101);  // ended by itself: no longer ours to close
  adapter_.FailCloseApp(100);
  adapter_.ClearCalls();

  processor_->CloseAll();
  EXPECT_EQ(adapter_.Names(),
            (Strings{"CloseApp", "CloseApp", "CloseView", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), (Strings{"100", "102"}));
  EXPECT_EQ(adapter_.Args("CloseView"), (Strings{"view2", "view1"}));
  EXPECT_EQ(log_.Count("Warning: failed to close app: failed to close app (no such process)\n"),
            1u);

  adapter_.ClearCalls();
  processor_->CloseAll();
  EXPECT_EQ(adapter_.Names(), Strings{"Finalize"});
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, true));
}

TEST_F(RunningProcessorTest, TheMonitorKeepsTheProgramOnTopOnceASecond) {
  config_.keepAppOnTop = true;
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.Tick(20);
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 0u) << "no program yet";

  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->OnDownloadComplete("/dl/a.txt.download"));
  adapter_.FailBringAppToTop(100);
  adapter_.ClearCalls();
  adapter_.Tick(25);
  EXPECT_EQ(adapter_.Args("BringAppToTop"), (Strings{"100", "100"}));
  EXPECT_EQ(
      log_.Count("Warning: failed to bring app to top: failed to bring app to top (no window)\n"),
      2u);
  EXPECT_NE(adapter_.Calls("BringAppToTop").front().thread, std::this_thread::get_id());

  processor_->OnAppExited(100);
  adapter_.Tick(25);
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 2u);
}

TEST_F(RunningProcessorTest, WithoutKeepAppOnTopTheMonitorNeverRaisesAProgram) {
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->OnDownloadComplete("/dl/a.txt.download"));
  adapter_.Tick(50);
  EXPECT_EQ(adapter_.Count("BringAppToTop"), 0u);
}

TEST_F(RunningProcessorTest, DestroyingTheProcessorClosesNothing) {
  Start();
  adapter_.ClearCalls();
  adapter_.Destroy(processor_);
  EXPECT_EQ(processor_, nullptr);
  EXPECT_EQ(adapter_.Names(), Strings{});
}

TEST_F(RunningProcessorTest, RequestsFromSeveralThreadsAreDecidedConsistently) {
  config_.startUrls = {kStart, "https://exam.example/task/0"};
  config_.urlRegexpWindows["https://exam\\.example/task/.*"] = config_.urlWindows[kStart];
  Start();
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &wrong] {
      const ViewId view = View(1 + t % 2);
      for (int i = 0; i < 500; ++i) {
        if (!processor_->OnUrlRequest(view, "https://exam.example/task/" + std::to_string(i), true))
          ++wrong[t];
        if (processor_->OnUrlRequest(view, "https://evil.example/" + std::to_string(i), true))
          ++wrong[t];
        if (!processor_->OnUrlRequest(view, "https://exam.example/done.png", false)) ++wrong[t];
      }
    });
  }
  adapter_.Tick(20);  // 2 s: no load timer can fire meanwhile
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // Every switch-on is followed by a switch-off or ends the sequence.
  const Strings toggles = adapter_.Args("ToggleLoading");
  for (size_t i = 1; i < toggles.size(); ++i) {
    if (toggles[i] == "true") {
      EXPECT_EQ(toggles[i - 1], "false") << i;
    }
  }
}

}  // namespace
}  // namespace opl
