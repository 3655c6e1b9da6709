// The process-wide logger: one flushed line per call on a duplicate of stderr.
// Any thread may log; the mutex makes every line (colour and reset included)
// atomic. The level and colour settings are written only while the command line
// is parsed, before other threads start, and are read without the lock.
//
// With a journal attached (util/journal.h attaches libsystemd's), each line is
// sent as a structured entry instead: MESSAGE is the line's text, the other
// fields say which event it reports. The stderr line is written only when the
// journal did not take the entry, so the journal never holds a line twice.
#pragma once

#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/file.h"

namespace opl {

// One more journal field of an event, NAME (upper case, OPL_...) and value.
struct LogField {
  const char* name;
  std::string value;
};

// The event a log line reports, for the journal: a stable name (OPL_EVENT:
// "blocked-url", "download", ...) and its values. Given with the line, as in
//   LogWarning(LogEvent("blocked-url").Url(url), "blocked URL %s", url.c_str());
// The views need to live only for the call. Never a secret in any of them.
struct LogEvent {
  LogEvent() = default;  // no event
  explicit LogEvent(const char* event_name) : name(event_name) {}
  LogEvent& Url(std::string_view value) { return Set(url, value); }
  LogEvent& File(std::string_view value) { return Set(file, value); }
  LogEvent& ExitStatus(std::string_view value) { return Set(status, value); }
  LogEvent& Reason(std::string_view value) { return Set(reason, value); }
  LogEvent& Fields(std::span<const LogField> fields) {
    extra = fields;
    return *this;
  }

  const char* name = nullptr;
  std::string_view url;     // OPL_URL
  std::string_view file;    // OPL_FILE
  std::string_view status;  // OPL_STATUS
  std::string_view reason;  // OPL_REASON
  std::span<const LogField> extra;

 private:
  LogEvent& Set(std::string_view& field, std::string_view value) {
    field = value;
    return *this;
  }
};

// Where structured entries go. Sinks are attached at start-up and live as long
// as the process.
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  // Sends one entry, fields "NAME=value" (a value may hold any byte). False
  // when the journal did not take it.
  virtual bool Send(const std::vector<std::string>& fields) = 0;
  // The crash entry (OPL_EVENT=crash, MESSAGE "signal N:"), prepared from
  // `fields` (the session's, as for every entry) so that sending it needs no
  // memory and no lock.
  virtual void PrepareCrash(const std::vector<std::string>& fields) { (void)fields; }
  // From a signal handler: async-signal-safe. False when not sent.
  virtual bool SendCrash(int signal_number) {
    (void)signal_number;
    return false;
  }
};

class Logger {
 public:
  enum class Level : int32_t { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4 };

  Logger(File&& file, Level min_level, bool colored);

  void Log(Level level, const char* format, va_list arguments);
  // The same, for a line that reports an event.
  void Log(Level level, const LogEvent& event, const char* format, va_list arguments);

  // Sends every line from now on to the journal as well; the session's fields
  // (OPL_SESSION=...) go into every entry. Start-up, before other threads.
  void AttachJournal(std::unique_ptr<JournalSink> sink, std::string session);
  bool journal_attached() const { return journal_ != nullptr; }
  // OPL_CONFIG_KEY in every entry from now on (empty: none). Start-up.
  void SetConfigKey(const std::string& key);
  // The crash entry: false when no journal took it (the caller then writes the
  // crash line to stderr). Async-signal-safe.
  bool SendCrashEntry(int signal_number);

  // Called with every event after its line, whatever the level and whether or
  // not a journal is attached (the session summary counts them). Set at
  // start-up; an empty function removes it. Runs on the logging thread,
  // without the lock, so it may log itself.
  void SetEventObserver(std::function<void(const LogEvent&)> observer);

  void SetMinLevel(Level level) {
    min_level_.store(static_cast<int32_t>(level), std::memory_order_relaxed);
  }
  void SetColored(bool colored) { colored_.store(colored, std::memory_order_relaxed); }
  Level min_level() const { return static_cast<Level>(min_level_.load(std::memory_order_relaxed)); }
  bool colored() const { return colored_.load(std::memory_order_relaxed); }
  // The output stream (tests redirect its descriptor to read the log back).
  FILE* stream() const { return file_.stream(); }

 private:
  void Write(Level level, const LogEvent* event, const char* format, va_list arguments);
  bool SendToJournal(Level level, const LogEvent* event, const char* format, va_list arguments);
  std::vector<std::string> SessionFields() const;

  File file_;
  std::unique_ptr<JournalSink> journal_;
  std::string session_;
  std::string config_key_;
  std::function<void(const LogEvent&)> observer_;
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

void LogDebug(const LogEvent& event, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfo(const LogEvent& event, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const LogEvent& event, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void LogError(const LogEvent& event, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogFatal(const LogEvent& event, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The journal's field set of one entry (MESSAGE, PRIORITY, SYSLOG_IDENTIFIER,
// the session's fields, then the event's), "NAME=value" each.
std::vector<std::string> JournalFields(Logger::Level level, const LogEvent* event,
                                       std::string_view message,
                                       const std::vector<std::string>& session_fields);

}  // namespace opl
