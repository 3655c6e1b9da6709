/*
 * Turns a printf-style call into one finished log line, sent to the journal or to a duplicate of
 * stderr. The free functions pack their arguments into a va_list for the global logger, whose two
 * Log overloads meet in Write. Write filters by level, takes the mutex and offers the line to the
 * journal first; the stream gets it when no journal is attached or the journal refused it. Session
 * and config key fields go into journal entries only, and the crash entry is prepared ahead so
 * that it can go out without the mutex.
 */
#include "util/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "util/error.h"

namespace opl {
namespace {

// Each colour sequence is exactly 5 bytes (ESC, [, two digits, m), the length Write passes to
// fwrite; this table and the next are indexed by the level's number.
constexpr const char* kColors[] = {"\x1b[36m", "\x1b[32m", "\x1b[33m", "\x1b[91m", "\x1b[31m"};
constexpr const char* kPrefixes[] = {"Debug:", "Info:", "Warning:", "Error:", "Fatal:"};
constexpr const char kReset[] = "\x1b[00m";
// syslog(3) priorities of the five levels: debug, info, warning, err, crit.
constexpr const char* kPriorities[] = {"7", "6", "4", "3", "2"};

File OpenStderrDuplicate() { return File(dup(fileno(stderr)), "w"); }

}  // namespace

Logger g_logger(OpenStderrDuplicate(), Logger::Level::kInfo, true);

Logger::Logger(File&& file, Level min_level, bool colored)
    : file_(std::move(file)), min_level_(static_cast<int32_t>(min_level)), colored_(colored) {}

void Logger::Log(Level level, const char* format, va_list arguments) {
  Write(level, nullptr, format, arguments);
}

// Write has released the mutex by the time it returns; an observer that logs would otherwise
// deadlock on it.
void Logger::Log(Level level, const LogEvent& event, const char* format, va_list arguments) {
  Write(level, &event, format, arguments);
  // After the line: an observer may log in turn (the session summary on the
  // session's last event).
  if (observer_) observer_(event);
}

void Logger::AttachJournal(std::unique_ptr<JournalSink> sink, std::string session) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(sink);
  session_ = std::move(session);
  if (journal_ != nullptr) journal_->PrepareCrash(SessionFields());
}

// The prepared crash entry holds the fields as they were when it was built, so a new key means
// preparing it again.
void Logger::SetConfigKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  config_key_ = key;
  if (journal_ != nullptr) journal_->PrepareCrash(SessionFields());
}

// Reads the sink without the mutex: the signal may have interrupted a thread inside Write, and
// waiting for its lock would hang the handler.
bool Logger::SendCrashEntry(int signal_number) {
  JournalSink* journal = journal_.get();
  return journal != nullptr && journal->SendCrash(signal_number);
}

void Logger::SetEventObserver(std::function<void(const LogEvent&)> observer) {
  observer_ = std::move(observer);
}

std::vector<std::string> Logger::SessionFields() const {
  std::vector<std::string> fields;
  if (!session_.empty()) fields.push_back("OPL_SESSION=" + session_);
  if (!config_key_.empty()) fields.push_back("OPL_CONFIG_KEY=" + config_key_);
  return fields;
}

std::vector<std::string> JournalFields(Logger::Level level, const LogEvent* event,
                                       std::string_view message,
                                       const std::vector<std::string>& session_fields) {
  const auto value = static_cast<int32_t>(level);
  OPL_CHECK_MSG(value >= 0 && value <= 4, "unknown log level");
  std::vector<std::string> fields;
  // Three fixed fields, the event name and up to four values make 8; extra fields may grow the
  // vector past that.
  fields.reserve(session_fields.size() + 8);
  fields.push_back("MESSAGE=" + std::string(message));
  fields.push_back(std::string("PRIORITY=") + kPriorities[value]);
  fields.emplace_back("SYSLOG_IDENTIFIER=orvanta-pallock");
  fields.insert(fields.end(), session_fields.begin(), session_fields.end());
  if (event == nullptr || event->name == nullptr) return fields;
  fields.push_back(std::string("OPL_EVENT=") + event->name);
  const std::pair<const char*, std::string_view> values[] = {
      {"OPL_URL=", event->url},
      {"OPL_FILE=", event->file},
      {"OPL_STATUS=", event->status},
      {"OPL_REASON=", event->reason},
  };
  // Empty values are left out here, whereas the extra fields below are sent even when empty.
  for (const auto& [name, text] : values) {
    if (!text.empty()) fields.push_back(name + std::string(text));
  }
  for (const LogField& field : event->extra) {
    fields.push_back(std::string(field.name) + "=" + field.value);
  }
  return fields;
}

// Under the lock. The message is formatted into a string here (the journal
// needs it whole); without a journal lines go straight into the stream.
bool Logger::SendToJournal(Level level, const LogEvent* event, const char* format,
                           va_list arguments) {
  // Each vsnprintf pass uses up a va_list, so both work on copies; Write still needs the original
  // for the stream if the journal refuses the entry.
  va_list copy;
  va_copy(copy, arguments);
  const int count = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // One byte more than the text for the terminating NUL, cut off again below: "abc" counts 3,
  // takes 4 bytes and ends at size 3. A failed format (negative count) gives an empty message.
  std::string message(count > 0 ? static_cast<size_t>(count) + 1 : 1, '\0');
  if (count > 0) {
    va_copy(copy, arguments);
    std::vsnprintf(message.data(), message.size(), format, copy);
    va_end(copy);
  }
  message.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return journal_->Send(JournalFields(level, event, message, SessionFields()));
}

void Logger::Write(Level level, const LogEvent* event, const char* format, va_list arguments) {
  const auto value = static_cast<int32_t>(level);
  FILE* stream = file_.stream();
  const bool journal = journal_ != nullptr;
  if ((stream == nullptr && !journal) || value < min_level_.load(std::memory_order_relaxed)) {
    return;
  }

  std::lock_guard lock(mutex_);
  // The journal has the line; stderr would bring it there a second time (it
  // is the journal's stream, or the session asked for the journal instead).
  if (journal && SendToJournal(level, event, format, arguments)) return;
  if (stream == nullptr) return;
  // Read once, so a line that starts with a colour also ends with the reset.
  const bool colored = colored_.load(std::memory_order_relaxed);
  if (colored) {
    OPL_CHECK_MSG(value >= 0 && value <= 4, "unknown log level");
    std::fwrite(kColors[value], 1, 5, stream);
  }

  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
  // Milliseconds within the second: 5'123'456'789 ns is 5 s and 5123 ms, and 5123 - 5000 leaves
  // 123.
  const unsigned ms = static_cast<unsigned>(ns / 1'000'000 - int64_t{seconds} * 1000);
  tm local{};
  localtime_r(&seconds, &local);
  // The date and time with the dot take 20 characters, so the milliseconds start at offset 20; 24
  // bytes hold 20 + 3 + a NUL, and the resize to 23 drops that NUL.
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

#define OPL_DEFINE_EVENT_LOG_FUNCTION(name, level)            \
  void name(const LogEvent& event, const char* format, ...) { \
    va_list arguments;                                        \
    va_start(arguments, format);                              \
    g_logger.Log(level, event, format, arguments);            \
    va_end(arguments);                                        \
  }

OPL_DEFINE_EVENT_LOG_FUNCTION(LogDebug, Logger::Level::kDebug)
OPL_DEFINE_EVENT_LOG_FUNCTION(LogInfo, Logger::Level::kInfo)
OPL_DEFINE_EVENT_LOG_FUNCTION(LogWarning, Logger::Level::kWarning)
OPL_DEFINE_EVENT_LOG_FUNCTION(LogError, Logger::Level::kError)
OPL_DEFINE_EVENT_LOG_FUNCTION(LogFatal, Logger::Level::kFatal)

}  // namespace opl
