#include "platform/service_health.h"

#include <algorithm>
#include <cstdarg>

namespace opl {

namespace {

void LogAt(Logger::Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogAt(Logger::Level level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_logger.Log(level, format, arguments);
  va_end(arguments);
}

}  // namespace

void ServiceHealth::Failed(const char* step, unsigned long code) {
  {
    std::lock_guard lock(mutex_);
    if (failing_) return;
    failing_ = true;
  }
  LogAt(failure_level_, "%s: %lu", step, code);
}

void ServiceHealth::Worked() {
  {
    std::lock_guard lock(mutex_);
    if (!failing_) return;
    failing_ = false;
  }
  // A service whose absence is only worth a debug line comes back quietly too.
  LogAt(std::min(failure_level_, Logger::Level::kInfo), "%s", recovered_.c_str());
}

}  // namespace opl
