// LogCapture: reads back what g_logger writes while it is alive. The logger's
// descriptor is pointed at a temporary file and restored on destruction.
// Colour is switched off and the level set to debug for the capture.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/temp_file.h"
#include "util/log.h"

namespace opl::testing {

class LogCapture {
 public:
  explicit LogCapture(Logger::Level level = Logger::Level::kDebug)
      : old_level_(g_logger.min_level()), old_colored_(g_logger.colored()) {
    std::fflush(g_logger.stream());
    descriptor_ = fileno(g_logger.stream());
    saved_ = dup(descriptor_);
    const int fd = open(file_.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    dup2(fd, descriptor_);
    close(fd);
    g_logger.SetMinLevel(level);
    g_logger.SetColored(false);
  }
  ~LogCapture() {
    std::fflush(g_logger.stream());
    dup2(saved_, descriptor_);
    close(saved_);
    g_logger.SetMinLevel(old_level_);
    g_logger.SetColored(old_colored_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string Text() const {
    std::fflush(g_logger.stream());
    return file_.Read();
  }
  bool Contains(const std::string& needle) const {
    return Text().find(needle) != std::string::npos;
  }
  size_t Count(const std::string& needle) const {
    const std::string text = Text();
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++count;
    return count;
  }
  // For lines another thread writes: waits until needle is there count times;
  // false after a deadline of 20 s.
  bool WaitForCount(const std::string& needle, size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(needle) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  Logger::Level old_level_;
  bool old_colored_;
  TempFile file_{"opl-log"};
  int descriptor_ = -1;
  int saved_ = -1;
};

}  // namespace opl::testing
