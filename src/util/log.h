// The process-wide logger: one flushed line per call on a duplicate of stderr.
// Any thread may log; the mutex makes every line (colour and reset included)
// atomic. The level and colour settings are written only while the command line
// is parsed, before other threads start, and are read without the lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>

#include "util/file.h"

namespace opl {

class Logger {
 public:
  enum class Level : int32_t { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4 };

  Logger(File&& file, Level min_level, bool colored);

  void Log(Level level, const char* format, va_list arguments);

  void SetMinLevel(Level level) {
    min_level_.store(static_cast<int32_t>(level), std::memory_order_relaxed);
  }
  void SetColored(bool colored) { colored_.store(colored, std::memory_order_relaxed); }
  Level min_level() const { return static_cast<Level>(min_level_.load(std::memory_order_relaxed)); }
  bool colored() const { return colored_.load(std::memory_order_relaxed); }
  // The output stream (tests redirect its descriptor to read the log back).
  FILE* stream() const { return file_.stream(); }

 private:
  File file_;
  std::atomic<int32_t> min_level_;
  std::string timestamp_;
  std::mutex mutex_;
  std::atomic<bool> colored_;
};

extern Logger g_logger;

// Names accepted by the command line, lower case.
inline constexpr std::pair<const char*, Logger::Level> kLogLevelNames[] = {
    {"debug", Logger::Level::kDebug},     {"info", Logger::Level::kInfo},
    {"warning", Logger::Level::kWarning}, {"error", Logger::Level::kError},
    {"fatal", Logger::Level::kFatal},
};

void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace opl
