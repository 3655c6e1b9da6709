#include "util/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "util/exit_status.h"

namespace opl {
namespace {

TEST(ErrorTest, TextForm) {
  struct Case {
    Error error;
    const char* text;
  };
  // The detail is added in parentheses when there is one, even for the ok code.
  const Case cases[] = {
      {Error::Ok(), "ok"},
      {Error(Error::kOk, "D"), "ok (D)"},
      {Error(Error::kUninitialized), "uninitialized error code"},
      {Error(Error::kFailedToOpenFile), "failed to open file"},
      {Error(Error::kFailedToRenameFile, "x: y"), "failed to rename file (x: y)"},
      {Error(Error::kFailedToOpenApp), "failed to open an app"},
      {Error(Error::kFailedToCloseApp), "failed to close app"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToString(c.error), c.text);
}

TEST(ErrorTest, EveryCodeHasItsMessage) {
  const std::vector<std::pair<Error::Code, const char*>> messages = {
      {Error::kUninitialized, "uninitialized error code"},
      {Error::kOk, "ok"},
      {Error::kBadCliArguments, "bad CLI arguments"},
      {Error::kFailedToLoadEngine, "failed to load CEF"},
      {Error::kFailedToInitializeEngine, "failed to initialize CEF"},
      {Error::kFailedToCreateBrowser, "failed to create browser"},
      {Error::kFailedToParseJson, "failed to parse JSON"},
      {Error::kFailedToOpenFile, "failed to open file"},
      {Error::kInconsistentConfiguration, "inconsistent configuration"},
      {Error::kFailedToLockDownDisplay, "failed to lock down display"},
      {Error::kFailedToMonitorWifi, "failed to monitor WiFi"},
      {Error::kApplicationAborted, "application aborted"},
      {Error::kFailedToConnectToWlan, "failed to connect to WLAN"},
      {Error::kFailedToRenameFile, "failed to rename file"},
      {Error::kFailedToOpenApp, "failed to open an app"},
      {Error::kFailedToCloseApp, "failed to close app"},
      {Error::kFailedToBringAppToTop, "failed to bring app to top"},
      {Error::kSessionAlreadyRunning, "session already running"},
      {Error::kFailedToHashPassword, "failed to hash password"},
      {Error::kDisplayConnectionLost, "lost the connection to the display"},
      {Error::kExamWindowDestroyed, "exam window destroyed"},
      {Error::kSessionLockFolderUnusable, "the session lock's folder is unusable"},
  };
  for (const auto& [code, message] : messages) EXPECT_EQ(ErrorMessage(code), message) << code;
}

TEST(ErrorTest, WrapError) {
  // Success passes through unchanged: the context is dropped and the detail stays "D".
  const Error ok = WrapError(Error(Error::kOk, "D"), "context");
  EXPECT_EQ(ok.code, Error::kOk);
  EXPECT_EQ(ok.detail, "D");

  // With no earlier detail the context stands alone, without the ": " that joins the two in the
  // next case.
  const Error no_detail = WrapError(Error(Error::kFailedToParseJson), "C");
  EXPECT_EQ(no_detail.code, Error::kFailedToParseJson);
  EXPECT_EQ(no_detail.detail, "C");

  const Error wrapped = WrapError(Error(Error::kFailedToOpenFile, "No such file or directory"),
                                  "failed to load config");
  EXPECT_EQ(wrapped.code, Error::kFailedToOpenFile);
  EXPECT_EQ(ToString(wrapped),
            "failed to open file (failed to load config: No such file or directory)");
}

TEST(ErrorTest, WrappingKeepsTheChainOfCauses) {
  const Error root(Error::kFailedToParseJson, "type must be array, but is number");
  const Error outer = WrapError(WrapError(root, "/startUrls"), "/etc/opl/exam.json");
  EXPECT_EQ(ToString(outer),
            "failed to parse JSON (/etc/opl/exam.json: /startUrls: type must be array, but is "
            "number)");
  ASSERT_NE(outer.cause, nullptr);
  EXPECT_EQ(outer.cause->detail, "/startUrls: type must be array, but is number");
  ASSERT_NE(outer.cause->cause, nullptr);
  EXPECT_EQ(outer.cause->cause->detail, root.detail);
  EXPECT_EQ(outer.cause->cause->cause, nullptr);
  EXPECT_EQ(outer.Root().detail, root.detail);
  EXPECT_EQ(&root.Root(), &root);
}

TEST(ErrorTest, WrappingNeverRepeatsWhatIsAlreadySaid) {
  const Error rename(Error::kFailedToRenameFile, "'/a' to '/b': File exists (17)");
  const struct {
    const char* context;
    const char* text;
  } cases[] = {
      // The code's own message.
      {"failed to rename file", "failed to rename file ('/a' to '/b': File exists (17))"},
      // What the detail already starts with, whole words only.
      {"'/a' to '/b'", "failed to rename file ('/a' to '/b': File exists (17))"},
      {"'/a' to '/b': File exists (17)", "failed to rename file ('/a' to '/b': File exists (17))"},
      {"'/a'", "failed to rename file ('/a': '/a' to '/b': File exists (17))"},
      {"", "failed to rename file ('/a' to '/b': File exists (17))"},
      {"download", "failed to rename file (download: '/a' to '/b': File exists (17))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToString(WrapError(rename, c.context)), c.text) << c.context;
  EXPECT_EQ(WrapError(rename, "failed to rename file").cause, nullptr) << "nothing was added";
}

// The statuses whoever started the process reads: every code that ends a
// session or a command has its own, and codes that end nothing share one that
// no documented status uses.
TEST(ExitStatusTest, EachEndingErrorHasItsDocumentedStatus) {
  const std::vector<std::pair<Error::Code, int>> statuses = {
      {Error::kOk, 0},
      {Error::kBadCliArguments, 1},
      {Error::kFailedToInitializeEngine, 3},
      {Error::kFailedToCreateBrowser, 4},
      {Error::kFailedToParseJson, 5},
      {Error::kFailedToOpenFile, 6},
      {Error::kInconsistentConfiguration, 7},
      {Error::kApplicationAborted, 10},
      {Error::kSessionAlreadyRunning, 16},
      {Error::kDisplayConnectionLost, 18},
      {Error::kExamWindowDestroyed, 19},
      {Error::kSessionLockFolderUnusable, 20},
      {Error::kFailedToRenameFile, 70},
      {Error::kUninitialized, 70},
  };
  for (const auto& [code, status] : statuses) {
    EXPECT_EQ(ToInt(ExitStatusOf(Error(code, "detail"))), status) << code;
  }
  EXPECT_STREQ(ExitStatusMeaning(ExitStatus::kDisplayLost),
               "the connection to the display was lost");
}

using ErrorDeathTest = ::testing::Test;

TEST(ErrorDeathTest, UnknownCodeIsAFatalReport) {
  for (const int code : {21, -2}) {
    EXPECT_DEATH(ErrorMessage(static_cast<Error::Code>(code)),
                 "^Fatal Error occured in file '.*error\\.cc'\nLine: [0-9]+\nMessage: unknown "
                 "error code\n");
  }
}

TEST(ErrorDeathTest, CheckWithoutMessagePrintsTwoLines) {
  // After the two lines only the C++ runtime's own terminate notice may follow.
  EXPECT_DEATH(OPL_CHECK(1 + 1 == 3),
               "^Fatal Error occured in file '.*error_test\\.cc'\nLine: [0-9]+\n"
               "(terminate called without an active exception\n)?$");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> value(42);
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  Result<int> failed(Error(Error::kFailedToOpenFile, "gone"));
  EXPECT_EQ(failed.code(), Error::kFailedToOpenFile);
  EXPECT_EQ(failed.error().detail, "gone");

  Result<int> fresh;
  EXPECT_EQ(fresh.code(), Error::kUninitialized);
}

TEST(ResultDeathTest, ReadingAFailedValueIsFatal) {
  EXPECT_DEATH(
      {
        Result<int> fresh;
        (void)fresh.value();
      },
      "Fatal Error occured");
  // An ok error carries no value, so a Result built from one would be neither success nor failure.
  // It is refused on construction, before anything reads it.
  EXPECT_DEATH({ Result<int> wrong{Error::Ok()}; }, "Fatal Error occured");
}

TEST(ResultTest, AssignmentReleasesTheOldValueFirst) {
  // Declared before result so that it outlives it: the probe still held at the end of the test
  // writes to this vector when it is destroyed.
  std::vector<int> events;
  struct Probe {
    Probe(std::vector<int>* events, int id) : events(events), id(id) {}
    // A moved-from probe gets id 0 and its destructor then records nothing. Only the end of the
    // object that really holds an id shows up in events.
    Probe(Probe&& other) noexcept : events(other.events), id(other.id) { other.id = 0; }
    ~Probe() {
      if (id != 0) events->push_back(id);
    }
    std::vector<int>* events;
    int id;
  };
  Result<Probe> result(Probe(&events, 1));
  // The new probe is moved in, so the temporaries left behind are silent and the one event is the
  // release of probe 1. Probe 2 is still alive when events is checked.
  result = Result<Probe>(Probe(&events, 2));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], 1);
  EXPECT_EQ(result->id, 2);
}

TEST(StringFormatTest, Formats) {
  EXPECT_EQ(StringFormat("%s: %lu", "failed", 5ul), "failed: 5");
  EXPECT_EQ(StringFormat("%s", ""), "");
  // Long enough to show that the output is not cut at a small fixed size: the result has 5002
  // characters with the brackets.
  const std::string long_text(5000, 'x');
  EXPECT_EQ(StringFormat("<%s>", long_text.c_str()), "<" + long_text + ">");
}

}  // namespace
}  // namespace opl
