// The Processor as the shell sees it through the Adapter: start checks, start
// windows, the allow decision and the quit address.
#include "logic/processor.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "processor_fixture.h"

namespace opl {
namespace {

using Strings = std::vector<std::string>;

TEST_F(ProcessorTest, StartAddressesAreCheckedBeforeTheEngineStarts) {
  struct Case {
    Strings start;
    Strings allowed;
    Strings patterns;
    std::map<std::string, WindowConfig> windows;
    // The exact error text expected. It names the first start address that fails and which of the
    // two checks refused it.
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
    // A new adapter for each case, so that its list of calls holds nothing but what this Create
    // did.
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
  adapter_.SetInitError(Error(Error::kFailedToInitializeEngine, "no display"));
  Result<std::unique_ptr<Processor>> created = Processor::Create(config_, adapter_);
  ASSERT_FALSE(created.ok());
  // The code of the adapter's error is kept and only the detail gets a prefix, so callers can
  // still tell the cause apart by code.
  EXPECT_EQ(created.code(), Error::kFailedToInitializeEngine);
  EXPECT_EQ(created.error().detail, "failed to initialize adapter: no display");
  // After a failed Init there is no Finalize and no window is attempted.
  EXPECT_EQ(adapter_.Names(), Strings{"Init"});

  testing::RecordingAdapter quiet;
  // An error without a detail of its own: the prefix then stands alone, with no colon and empty
  // text after it.
  quiet.SetInitError(Error(Error::kFailedToInitializeEngine));
  created = Processor::Create(config_, quiet);
  ASSERT_FALSE(created.ok());
  // The text of the code comes first and the detail follows in parentheses.
  EXPECT_EQ(ToString(created.error()), "failed to initialize CEF (failed to initialize adapter)");
}

TEST_F(ProcessorTest, StartWindowsOpenInOrderWithTheirGeometry) {
  config_.startUrls = {"https://exam.example/one", "https://exam.example/two"};
  config_.allowedUrlRegexps = {"https://exam\\.example/.*"};
  WindowConfig one = Window("One");
  // Positions and sizes are fractions of the screen, which is 1000 by 800 here: 0.1 of the width
  // gives 100, 0.25 of the height gives 200, and the two halves give 500 and 400.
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
  // The second address has no exact entry and gets its window from this pattern, which does not
  // match /one.
  config_.urlRegexpWindows["https://exam\\.example/t.*"] = two;
  Start();

  // The screen size is read once, before the first window, and used for both.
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
  // Multiplied by 1920 this is far beyond the range of int, where a plain conversion from floating
  // point is undefined in C++. The product has to be limited before it is converted.
  window.left = 1e10f;
  window.top = -1e10f;
  window.width = 3.0f;
  window.height = 0.99999f;
  const ViewOptions options = MakeViewOptions(window, 1920, 1080);
  EXPECT_EQ(options.left, INT_MAX);
  EXPECT_EQ(options.top, INT_MIN);
  // The limit is the range of int and not the screen: three screen widths, 3 * 1920 = 5760, pass
  // unchanged.
  EXPECT_EQ(options.width, 5760);
  // 0.99999 of 1080 is about 1079.99, and the fraction is dropped.
  EXPECT_EQ(options.height, 1079);
}

TEST_F(ProcessorTest, AFailedStartWindowClosesTheOpenedOnesThenFinalizes) {
  config_.startUrls = {"https://a/1", "https://a/2", "https://a/3"};
  config_.allowedUrlRegexps = {"https://a/.*"};
  config_.urlRegexpWindows["https://a/.*"] = Window();
  // The third creation fails when two windows are already open. Those two have to be closed again,
  // since Create returns an error and the caller gets no Processor to close them with.
  adapter_.FailCreateView(3, Error(Error::kFailedToCreateBrowser, "no engine"));

  const Result<std::unique_ptr<Processor>> created = Processor::Create(config_, adapter_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.code(), Error::kFailedToCreateBrowser);
  EXPECT_EQ(created.error().detail, "no engine");
  // The failed window gets no CloseView, and Finalize comes last, after the views are gone.
  EXPECT_EQ(adapter_.Names(),
            (Strings{"Init", "GetScreenWidth", "GetScreenHeight", "CreateView", "CreateView",
                     "CreateView", "CloseView", "CloseView", "Finalize"}));
  // Handle order: the second view's handle sorts before the first one's.
  EXPECT_EQ(adapter_.Args("CloseView"), (Strings{"view2", "view1"}));
}

TEST_F(ProcessorTest, NoStartAddressesOpenNoWindow) {
  Start();
  // An empty list passes the checks, and the engine is still started, so windows can be opened
  // later as popups.
  EXPECT_EQ(adapter_.Names(), (Strings{"Init", "GetScreenWidth", "GetScreenHeight"}));
}

TEST_F(RunningProcessorTest, FrameRequestsNeedAnAllowRuleOtherRequestsDoNot) {
  // Without a timeout the allowed and refused frame requests below arm no timer, so the indicator
  // must stay untouched to the end.
  config_.urlWindows[kStart].loadedTimeout = 0;
  Start();
  struct Case {
    const char* url;
    bool frame;
    bool allowed;
  };
  // Exact rules are compared character by character: a missing final slash, an added query or
  // capital letters make a different address. The pattern task/.* accepts nothing after the slash
  // but needs the slash itself, so /task/ passes and /task does not. The image at the end is
  // refused as a frame and passes as a resource, although it is a loaded address both times.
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
    const RequestKind kind = c.frame ? RequestKind::kFrame : RequestKind::kResource;
    EXPECT_EQ(processor_->OnUrlRequest(View(1), c.url, kind), c.allowed) << c.url << " " << c.frame;
  }
  // An unknown view is refused before the kind of request counts: the same script address that
  // passed as a resource in view 1 is refused here.
  EXPECT_FALSE(processor_->OnUrlRequest(ViewId{}, kStart, RequestKind::kFrame)) << "unknown view";
  EXPECT_FALSE(
      processor_->OnUrlRequest(ViewId{}, "https://elsewhere.example/x.js", RequestKind::kResource));
  EXPECT_EQ(adapter_.Count("ToggleLoading"), 0u);
}

TEST_F(RunningProcessorTest, WithoutAllowRulesOnlyNonFrameRequestsPass) {
  // A start address without an allow rule would make Create fail as forbidden, so the list has to
  // be empty as well.
  config_.startUrls.clear();
  config_.allowedUrls.clear();
  config_.allowedUrlRegexps.clear();
  Start();
  // Opening a popup needs a window entry, which the fixture still provides for this address, but
  // no allow rule. The rules apply to the requests the view makes afterwards.
  ASSERT_TRUE(processor_->OpenPopup(kStart).ok());
  // No start window was opened, so the popup is the first view.
  const ViewId popup = View(1);
  // An empty rule set refuses every frame address, and about:blank gets no exception.
  EXPECT_FALSE(processor_->OnUrlRequest(popup, kStart, RequestKind::kFrame));
  EXPECT_FALSE(processor_->OnUrlRequest(popup, "about:blank", RequestKind::kFrame));
  EXPECT_TRUE(
      processor_->OnUrlRequest(popup, "https://any.example/style.css", RequestKind::kResource));
}

TEST_F(RunningProcessorTest, AFaultyAllowRuleIsReportedOnEveryFrameRequestThatReachesIt) {
  // The first pattern has an unclosed parenthesis and cannot be compiled. It stands before a valid
  // one, so a request has to get past it to be allowed.
  config_.allowedUrlRegexps = {"https://exam\\.example/(", "https://exam\\.example/task/.*"};
  Start();
  const std::string line = "Error: failed to compile regexp 'https://exam\\.example/(' (code 5)\n";
  // Taken after Start, so that lines logged while starting are not counted as coming from the
  // requests.
  const size_t before = log_.Count(line);

  // The faulty pattern is logged and skipped, and the next one allows the address.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/task/1", RequestKind::kFrame));
  // The same fault is logged again and counts as no match, so the address is refused. Two
  // requests, two lines.
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/x", RequestKind::kFrame));
  EXPECT_EQ(log_.Count(line), before + 2);

  EXPECT_TRUE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame))
      << "exact entries come first";
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/x.png", RequestKind::kResource));
  EXPECT_EQ(log_.Count(line), before + 2) << "neither reaches the patterns";
}

TEST_F(RunningProcessorTest, TheQuitAddressEndsTheSessionForAnyRequest) {
  config_.quitUrl = "https://exam.example/quit";
  config_.downloadCmds["a.txt"] = {"viewer", "$FILE"};
  Start();
  adapter_.AddFile("/dl/a.txt.download");
  ASSERT_TRUE(processor_->downloads().OnDownloadComplete("/dl/a.txt.download"));
  adapter_.ClearCalls();

  // The address ends the session even as a resource, a kind that otherwise passes in a known view.
  // The request itself is refused.
  EXPECT_FALSE(
      processor_->OnUrlRequest(View(1), "https://exam.example/quit", RequestKind::kResource));
  // The same order as CloseAll: programs first, then views, then Finalize.
  EXPECT_EQ(adapter_.Names(), (Strings{"CloseApp", "CloseView", "Finalize"}));
  EXPECT_EQ(adapter_.Args("CloseApp"), Strings{"100"});
  EXPECT_EQ(adapter_.Args("CloseView"), Strings{"view1"});

  // Even from a window that is already gone, and as often as it comes.
  adapter_.ClearCalls();
  // The quit address is compared before the view is looked up, since view 1 is already gone and
  // the session is still finalized. The ordinary address after it is refused as coming from an
  // unknown view and adds no second Finalize.
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), "https://exam.example/quit", RequestKind::kFrame));
  EXPECT_FALSE(processor_->OnUrlRequest(View(1), kStart, RequestKind::kFrame))
      << "the view is closed";
  EXPECT_EQ(adapter_.Names(), Strings{"Finalize"});
}

TEST_F(RunningProcessorTest, WithoutQuitAddressNothingQuits) {
  Start();
  adapter_.ClearCalls();
  // With no quit address configured, this is an ordinary resource request and passes.
  EXPECT_TRUE(
      processor_->OnUrlRequest(View(1), "https://exam.example/quit.png", RequestKind::kResource));
  EXPECT_EQ(adapter_.Count("Finalize"), 0u);
}

}  // namespace
}  // namespace opl
