// The session's summary: what it counts from the log's events, how it names
// the end, and that it is logged once, on the event that ends the process.
#include "shell/session_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/recording_journal.h"

namespace opl {
namespace {

using testing::LogCapture;

// Logs the events as the program does, the summary observing them.
class SessionSummaryTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the observer never sees an unbuilt summary.
  SessionSummaryTest() {
    g_logger.SetEventObserver([this](const LogEvent& event) { summary.OnEvent(event); });
  }
  // The global logger outlives the fixture and its observer holds this object. It is cleared here,
  // before the members are destroyed, so that a later log line cannot reach a dead summary.
  ~SessionSummaryTest() override { g_logger.SetEventObserver({}); }

  static void Events(const std::vector<const char*>& names) {
    for (const char* name : names) LogDebug(LogEvent(name), "event %s", name);
  }

  LogCapture log;
  SessionSummary summary;
};

// Two blocked addresses and two password prompts count as 2 each. A failed download adds nothing
// to the downloads, which stay at 1, and none of these events names an end or brings out the
// summary line.
TEST_F(SessionSummaryTest, CountsWhatTheCandidateRanInto) {
  Events({"started", "blocked-url", "quit-password-asked", "download", "blocked-url",
          "quit-password-failed", "program-started", "web-process-ended", "retry-offered",
          "quit-password-asked", "download-failed"});
  const SessionSummary::Counts counts = summary.counts();
  EXPECT_EQ(counts.blocked, 2);
  EXPECT_EQ(counts.downloads, 1);
  EXPECT_EQ(counts.programs, 1);
  EXPECT_EQ(counts.web_process_ends, 1);
  EXPECT_EQ(counts.quit_password_asked, 2);
  EXPECT_EQ(counts.quit_password_failed, 1);
  EXPECT_EQ(summary.end(), "");
  EXPECT_FALSE(log.Contains("session ended"));
}

// Once an end is named, later events leave it alone: after quit-url, last-window-closed changes
// nothing. An event that is no ending, such as blocked-url, is passed over.
TEST_F(SessionSummaryTest, TheFirstEndingEventNamesTheEnd) {
  struct Case {
    std::vector<const char*> events;
    const char* end;
  };
  const Case cases[] = {
      {{"blocked-url", "quit-url", "last-window-closed"}, "quit-url"},
      {{"signal", "quit"}, "signal"},
      {{"quit-toolbar", "fatal"}, "quit-toolbar"},
      {{"quit"}, "quit"},
      {{"fatal"}, "fatal"},
  };
  for (const Case& c : cases) {
    // Each case needs its own summary because the first end sticks. It is fed directly, so the
    // fixture's observer plays no part.
    SessionSummary fresh;
    for (const char* name : c.events) fresh.OnEvent(LogEvent(name));
    EXPECT_EQ(fresh.end(), c.end) << c.events.front();
  }
}

// The fatal event follows quit-toolbar, so the end stays quit-toolbar while the status, 10, comes
// with the exit event.
TEST_F(SessionSummaryTest, TheExitEventLogsTheSummaryOnceAsTheLastLine) {
  testing::AttachRecordingJournal journal(false);
  Events({"blocked-url", "download", "quit-toolbar"});
  LogFatal(LogEvent("fatal").ExitStatus("10").Reason("application aborted"), "application aborted");
  LogDebug(LogEvent("exit").ExitStatus("10"), "exiting with status 10");
  // A watchdog that comes too late finds it logged already.
  LogWarning(LogEvent("quit-watchdog"), "10 secs with no exit, closing disgracefully...");
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("session ended"), 1u) << text;
  // The elapsed seconds vary from run to run, so the line is matched in two pieces around them,
  // the second searched for from where the first was found.
  const size_t at = text.find(
      "Info: session ended: status 10 (the candidate quit from the toolbar), ended by "
      "quit-toolbar after ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(" s; blocked addresses 1, downloads 1, programs started 0, web process ends "
                      "0, quit password asked 0, refused 0\n",
                      at),
            std::string::npos)
      << text;
  // The exit event's own line is written before the summary it sets off.
  EXPECT_LT(text.find("exiting with status 10"), at);

  const auto entries = journal.entries();
  ASSERT_FALSE(entries.empty());
  const auto& last = entries[entries.size() - 2];  // the watchdog's line came after
  EXPECT_EQ(last.at("OPL_EVENT"), "session-end");
  EXPECT_EQ(last.at("OPL_STATUS"), "10");
  EXPECT_EQ(last.at("OPL_END"), "quit-toolbar");
  EXPECT_EQ(last.at("OPL_QUIT_URL"), "no");
  EXPECT_EQ(last.at("OPL_BLOCKED"), "1");
}

// There is no exit event here: parent-ended brings out the summary by itself, and the status reads
// 0 although neither event carries one.
TEST_F(SessionSummaryTest, AWatchdogsEndIsANormalEnd) {
  Events({"quit-url", "parent-ended"});
  EXPECT_TRUE(log.Contains("Info: session ended: status 0 (normal end), ended by quit-url after"))
      << log.Text();
}

}  // namespace
}  // namespace opl
