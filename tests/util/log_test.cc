/*
 * Writes through a Logger into a temporary file and compares the file's text with the expected
 * form of a line: optional colour, timestamp, level name, message, newline, optional reset. Read
 * runs while the logger is still alive and nothing here flushes, so these tests also depend on a
 * line having left the stream's buffer when Log returns. The last two tests cover File, the stream
 * owner that a logger is built on.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_file.h"

namespace opl {
namespace {

// A logger writing into a temporary file that the test reads back.
class LoggerFixture : public ::testing::Test {
 protected:
  Logger MakeLogger(Logger::Level level, bool colored) {
    return Logger(File(file_.path(), "w"), level, colored);
  }

  std::string Read() const { return file_.Read(); }

  // Static, so no implicit this is counted: the format is argument 3 and the variadic ones start
  // at 4.
  static void Write(Logger& logger, Logger::Level level, const char* format, ...)
      __attribute__((format(printf, 3, 4))) {
    va_list arguments;
    va_start(arguments, format);
    logger.Log(level, format, arguments);
    va_end(arguments);
  }

  testing::TempFile file_{"opl-logger"};
};

const char kStamp[] = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

TEST_F(LoggerFixture, ColouredLinesCarryColourBeforeAndResetAfterTheNewline) {
  Logger logger = MakeLogger(Logger::Level::kDebug, true);
  Write(logger, Logger::Level::kDebug, "a %d", 1);
  Write(logger, Logger::Level::kInfo, "b");
  Write(logger, Logger::Level::kWarning, "c");
  Write(logger, Logger::Level::kError, "d");
  Write(logger, Logger::Level::kFatal, "e");
  // regex_match must consume the whole text, so stray bytes before, between or after the five
  // lines fail. The bracket after each escape byte is itself escaped, as it would otherwise open a
  // character class.
  const std::string expected =
      std::string("\x1b\\[36m") + kStamp + " Debug: a 1\n\x1b\\[00m" + "\x1b\\[32m" + kStamp +
      " Info: b\n\x1b\\[00m" + "\x1b\\[33m" + kStamp + " Warning: c\n\x1b\\[00m" + "\x1b\\[91m" +
      kStamp + " Error: d\n\x1b\\[00m" + "\x1b\\[31m" + kStamp + " Fatal: e\n\x1b\\[00m";
  EXPECT_TRUE(std::regex_match(Read(), std::regex(expected, std::regex::extended))) << Read();
}

TEST_F(LoggerFixture, ColourlessLinesHaveNoEscapeSequence) {
  Logger logger = MakeLogger(Logger::Level::kDebug, false);
  Write(logger, Logger::Level::kWarning, "plain %s", "text");
  const std::string text = Read();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(std::string(kStamp) + " Warning: plain text\n", std::regex::extended)))
      << text;
}

TEST_F(LoggerFixture, LinesBelowTheThresholdAreDropped) {
  Logger logger = MakeLogger(Logger::Level::kWarning, false);
  Write(logger, Logger::Level::kDebug, "debug");
  Write(logger, Logger::Level::kInfo, "info");
  Write(logger, Logger::Level::kWarning, "warning");
  // A line at the threshold itself passes, as the warning did; after this raise kError is below it
  // too.
  logger.SetMinLevel(Logger::Level::kFatal);
  Write(logger, Logger::Level::kError, "error");
  const std::string text = Read();
  EXPECT_EQ(text.find("debug"), std::string::npos);
  EXPECT_EQ(text.find("info"), std::string::npos);
  EXPECT_EQ(text.find("error"), std::string::npos);
  EXPECT_NE(text.find("Warning: warning\n"), std::string::npos);
}

TEST_F(LoggerFixture, AMessageEndingInANewlineStillGetsExactlyOneMore) {
  Logger logger = MakeLogger(Logger::Level::kInfo, false);
  Write(logger, Logger::Level::kInfo, "line\n");
  const std::string text = Read();
  ASSERT_GE(text.size(), 2u);
  // Six characters: the four of the word, its own newline and the one the logger adds.
  EXPECT_EQ(text.substr(text.size() - 6), "line\n\n");
}

TEST_F(LoggerFixture, ConcurrentLinesNeverInterleave) {
  Logger logger = MakeLogger(Logger::Level::kInfo, true);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while earlier threads run; the logger is shared by
    // all eight.
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLines; ++i) {
        Write(logger, Logger::Level::kInfo, "thread %d line %d %s", t, i,
              "payload-payload-payload-payload-payload-payload-payload-payload");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::regex line(
      std::string("\x1b\\[32m") + kStamp + " Info: thread [0-9]+ line [0-9]+ (payload-){7}payload",
      std::regex::extended);
  std::istringstream in(Read());
  std::string text;
  int count = 0;
  // Each record is "colour ... \n" followed by the reset, which starts the next getline.
  for (std::string record; std::getline(in, record); ++count) {
    // From the second record on, strips the reset left by the line before: ESC, [, 0, 0 and m,
    // five characters.
    if (count > 0) {
      ASSERT_EQ(record.rfind("\x1b[00m", 0), 0u) << record;
      record.erase(0, 5);
    }
    // Leaving by break skips the increment, so the trailing reset is not counted and 8 * 300 =
    // 2400 remains.
    if (record.empty()) break;  // the final reset
    ASSERT_TRUE(std::regex_match(record, line)) << record;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(FileTest, StandardDescriptorsAreRefused) {
  // EXPECT_DEATH runs the constructor in a child process, so the test program survives, and
  // matches the pattern against the child's stderr.
  for (const int fd : {0, 1, 2}) {
    EXPECT_DEATH(File(fd, "w"), "Fatal Error occured in file '.*file\\.cc'");
  }
}

TEST(FileTest, ClosedAndMovedFiles) {
  File none(-1, "w");
  EXPECT_EQ(none.stream(), nullptr);
  EXPECT_EQ(none.error(), 9);

  const testing::TempFile file("opl-file");
  File tmp(file.path(), "w");
  ASSERT_NE(tmp.stream(), nullptr);
  EXPECT_EQ(tmp.error(), 0);
  File moved(std::move(tmp));
  EXPECT_NE(moved.stream(), nullptr);
  EXPECT_EQ(moved.name(), file.path());
  // A moved-from File reports what File(-1) does, no stream and error 9, and its name is emptied
  // too.
  EXPECT_EQ(tmp.stream(), nullptr);
  EXPECT_EQ(tmp.name(), "");
  EXPECT_EQ(tmp.error(), 9);
  moved.Close();
  EXPECT_EQ(moved.stream(), nullptr);
  EXPECT_EQ(moved.error(), 9);
}

}  // namespace
}  // namespace opl
