#include "util/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "util/error.h"

namespace opl {
namespace {

constexpr const char* kColors[] = {"\x1b[36m", "\x1b[32m", "\x1b[33m", "\x1b[91m", "\x1b[31m"};
constexpr const char* kPrefixes[] = {"Debug:", "Info:", "Warning:", "Error:", "Fatal:"};
constexpr const char kReset[] = "\x1b[00m";

File OpenStderrDuplicate() { return File(dup(fileno(stderr)), "w"); }

}  // namespace

Logger g_logger(OpenStderrDuplicate(), Logger::Level::kInfo, true);

Logger::Logger(File&& file, Level min_level, bool colored)
    : file_(std::move(file)), min_level_(static_cast<int32_t>(min_level)), colored_(colored) {}

void Logger::Log(Level level, const char* format, va_list arguments) {
  const auto value = static_cast<int32_t>(level);
  FILE* stream = file_.stream();
  if (stream == nullptr || value < min_level_.load(std::memory_order_relaxed)) return;

  std::lock_guard lock(mutex_);
  const bool colored = colored_.load(std::memory_order_relaxed);
  if (colored) {
    OPL_CHECK_MSG(value >= 0 && value <= 4, "unknown log level");
    std::fwrite(kColors[value], 1, 5, stream);
  }

  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
  const unsigned ms = static_cast<unsigned>(ns / 1'000'000 - int64_t{seconds} * 1000);
  tm local{};
  localtime_r(&seconds, &local);
  timestamp_.resize(24);
  std::strftime(timestamp_.data(), 21, "%Y-%m-%d %H:%M:%S.", &local);
  std::snprintf(timestamp_.data() + 20, 4, "%03u", ms);
  timestamp_.resize(23);

  OPL_CHECK_MSG(value >= 0 && value <= 4, "unknown log level");
  std::fprintf(stream, "%s %s ", timestamp_.c_str(), kPrefixes[value]);
  std::vfprintf(stream, format, arguments);
  std::fputc('\n', stream);
  if (colored) std::fwrite(kReset, 1, sizeof(kReset) - 1, stream);
  std::fflush(stream);
}

#define OPL_DEFINE_LOG_FUNCTION(name, level) \
  void name(const char* format, ...) {       \
    va_list arguments;                       \
    va_start(arguments, format);             \
    g_logger.Log(level, format, arguments);  \
    va_end(arguments);                       \
  }

OPL_DEFINE_LOG_FUNCTION(LogDebug, Logger::Level::kDebug)
OPL_DEFINE_LOG_FUNCTION(LogInfo, Logger::Level::kInfo)
OPL_DEFINE_LOG_FUNCTION(LogWarning, Logger::Level::kWarning)
OPL_DEFINE_LOG_FUNCTION(LogError, Logger::Level::kError)
OPL_DEFINE_LOG_FUNCTION(LogFatal, Logger::Level::kFatal)

}  // namespace opl
