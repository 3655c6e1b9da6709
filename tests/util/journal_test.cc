/*
 * Sends lines through a Logger that has both a journal and a plain stream, and checks which of the
 * two a line reached and with which fields. The journal is a recording double and the stream a
 * temporary file. Lines go in through Log, which builds a va_list; entries come back out of a
 * Record that the double and the fixture share, and whose accept flag decides whether the double
 * takes a line. The remaining tests use no fixture and check the stream matcher, session ids and
 * the crash entry.
 */
#include "util/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_journal.h"
#include "support/temp_file.h"
#include "util/log.h"

namespace opl {
namespace {

using testing::RecordingJournal;
using Entry = RecordingJournal::Entry;

// A logger on a temporary file (its stderr) with a recording journal.
class JournalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared with the journal, because the logger takes ownership of that object; this record is
    // how the test still reaches the entries.
    record_ = std::make_shared<RecordingJournal::Record>();
    logger_ = std::make_unique<Logger>(File(file_.path(), "w"), Logger::Level::kDebug, false);
    logger_->AttachJournal(std::make_unique<RecordingJournal>(record_), "0123abcd");
  }

  // The attribute's positions count the implicit this, so the format is argument 4 and the
  // variadic ones start at 5.
  void Log(Logger::Level level, const LogEvent& event, const char* format, ...)
      __attribute__((format(printf, 4, 5))) {
    va_list arguments;
    va_start(arguments, format);
    logger_->Log(level, event, format, arguments);
    va_end(arguments);
  }
  void LogPlain(Logger::Level level, const char* text) { Log(level, LogEvent(), "%s", text); }

  // Returns a copy made under the lock, so callers can index it without holding the mutex.
  std::vector<Entry> Entries() {
    std::lock_guard lock(record_->mutex);
    return record_->entries;
  }
  // Reading by path sees only what has left stdio's buffer, hence the flush first.
  std::string Stderr() {
    std::fflush(logger_->stream());
    return file_.Read();
  }

  // Members are destroyed in reverse order: the logger goes before the record and before the file
  // it writes to.
  testing::TempFile file_{"opl-journal"};
  std::shared_ptr<RecordingJournal::Record> record_;
  std::unique_ptr<Logger> logger_;
};

// Levels become syslog priorities: debug 7, info 6, warning 4, error 3, fatal 2. An empty LogEvent
// adds no OPL_EVENT.
TEST_F(JournalFixture, EventsBecomeTheirFields) {
  struct Case {
    Logger::Level level;
    LogEvent event;
    const char* message;
    Entry expected;  // beside MESSAGE, SYSLOG_IDENTIFIER and OPL_SESSION
  };
  const std::string url = "http://exam.example/forbidden?q=1";
  const LogField counts[] = {{"OPL_BLOCKED", "2"}, {"OPL_DOWNLOADS", "1"}};
  const Case cases[] = {
      {Logger::Level::kInfo,
       LogEvent("started"),
       "started successfully",
       {{"PRIORITY", "6"}, {"OPL_EVENT", "started"}}},
      {Logger::Level::kWarning,
       LogEvent("blocked-url").Url(url),
       "blocked URL ...",
       {{"PRIORITY", "4"}, {"OPL_EVENT", "blocked-url"}, {"OPL_URL", url}}},
      {Logger::Level::kInfo,
       LogEvent("download").File("/home/c/Downloads/a.ods"),
       "downloaded file ...",
       {{"PRIORITY", "6"}, {"OPL_EVENT", "download"}, {"OPL_FILE", "/home/c/Downloads/a.ods"}}},
      {Logger::Level::kWarning,
       LogEvent("web-process-ended").Reason("crashed"),
       "...",
       {{"PRIORITY", "4"}, {"OPL_EVENT", "web-process-ended"}, {"OPL_REASON", "crashed"}}},
      {Logger::Level::kFatal,
       LogEvent("fatal").ExitStatus("7").Reason("inconsistent configuration"),
       "inconsistent configuration",
       {{"PRIORITY", "2"},
        {"OPL_EVENT", "fatal"},
        {"OPL_STATUS", "7"},
        {"OPL_REASON", "inconsistent configuration"}}},
      {Logger::Level::kInfo,
       LogEvent("session-end").ExitStatus("0").Fields(counts),
       "...",
       {{"PRIORITY", "6"},
        {"OPL_EVENT", "session-end"},
        {"OPL_STATUS", "0"},
        {"OPL_BLOCKED", "2"},
        {"OPL_DOWNLOADS", "1"}}},
      {Logger::Level::kError, LogEvent(), "a line that reports no event", {{"PRIORITY", "3"}}},
      {Logger::Level::kDebug, LogEvent(), "debug", {{"PRIORITY", "7"}}},
  };
  for (const Case& c : cases) Log(c.level, c.event, "%s", c.message);

  const std::vector<Entry> entries = Entries();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(cases[i].message);
    // Whole maps are compared, so a field too many fails as surely as a missing one.
    Entry expected = cases[i].expected;
    expected["MESSAGE"] = cases[i].message;
    expected["SYSLOG_IDENTIFIER"] = "orvanta-pallock";
    expected["OPL_SESSION"] = "0123abcd";
    EXPECT_EQ(entries[i], expected);
  }
}

TEST_F(JournalFixture, ALineTheJournalTookIsNotWrittenToStderrAsWell) {
  LogPlain(Logger::Level::kInfo, "taken");
  // The double records a line even when it refuses it, so two entries are expected while only the
  // second line falls back to the stream.
  record_->accept = false;
  LogPlain(Logger::Level::kWarning, "refused");
  EXPECT_EQ(Entries().size(), 2u);
  const std::string text = Stderr();
  EXPECT_EQ(text.find("taken"), std::string::npos) << text;
  EXPECT_NE(text.find(" Warning: refused\n"), std::string::npos) << text;
}

TEST_F(JournalFixture, LinesBelowTheLevelReachNeitherButTheObserverSeesEveryEvent) {
  std::vector<std::string> seen;
  logger_->SetEventObserver([&seen](const LogEvent& event) { seen.push_back(event.name); });
  logger_->SetMinLevel(Logger::Level::kWarning);
  // Below the threshold, so no entry results, yet the observer is still called with the event.
  Log(Logger::Level::kDebug, LogEvent("quit-password-asked"), "asking for the quit password");
  Log(Logger::Level::kWarning, LogEvent("quit-password-failed"), "rejected");
  EXPECT_EQ(seen, (std::vector<std::string>{"quit-password-asked", "quit-password-failed"}));
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].at("OPL_EVENT"), "quit-password-failed");
}

TEST_F(JournalFixture, TheConfigurationKeyGoesIntoEveryLaterEntry) {
  LogPlain(Logger::Level::kInfo, "before");
  logger_->SetConfigKey(std::string(64, 'a'));
  LogPlain(Logger::Level::kInfo, "after");
  const std::vector<Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].count("OPL_CONFIG_KEY"), 0u);
  EXPECT_EQ(entries[1].at("OPL_CONFIG_KEY"), std::string(64, 'a'));
}

// Colour is switched on to show that escapes stay out of MESSAGE; the newline and the two UTF-8
// bytes must pass unchanged.
TEST_F(JournalFixture, MessagesKeepEveryByteAndNoColour) {
  logger_->SetColored(true);
  LogPlain(Logger::Level::kInfo, "two\nlines \xc3\xa9");
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].at("MESSAGE"), "two\nlines \xc3\xa9");
}

TEST(JournalStream, MatchesOnlyTheDeviceAndInodeOfTheDescriptor) {
  testing::TempFile file{"opl-stream"};
  const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  const std::string device = std::to_string(status.st_dev);
  const std::string inode = std::to_string(status.st_ino);
  EXPECT_TRUE(IsJournalStream((device + ":" + inode).c_str(), fd));
  // In turn: another inode, empty text, no inode, trailing characters, no device.
  for (const std::string& other : {device + ":" + std::to_string(status.st_ino + 1), std::string(),
                                   device, device + ":" + inode + "x", ":" + inode}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsJournalStream(other.c_str(), fd));
  }
  EXPECT_FALSE(IsJournalStream(nullptr, fd));
  close(fd);
}

TEST(JournalSession, IdsAreFreshHexadecimal) {
  const std::string first = NewSessionId();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, NewSessionId());
}

// The global logger has no journal here, so false tells the caller that nothing was sent.
TEST(JournalCrash, WithoutAJournalTheCrashLineIsLeftToStderr) {
  EXPECT_FALSE(g_logger.SendCrashEntry(11));
}

}  // namespace
}  // namespace opl
