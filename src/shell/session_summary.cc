/*
 * Turns the stream of log events into one closing "session-end" record. Events go through OnEvent,
 * which bumps a matching counter, remembers the first event that names an ending, and calls Report
 * when the event means the process is about to end. Report reads those atomics back and logs them.
 * It can be entered from several threads, so an atomic flag lets one caller through.
 */
#include "shell/session_summary.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/exit_status.h"

namespace opl {

namespace {

// Events that say how a session ends; the first one seen is the session's.
constexpr const char* kEndings[] = {
    "quit-url",           "quit-toolbar",  "quit",         "signal",
    "last-window-closed", "quit-watchdog", "parent-ended", "fatal",
};

// Returns the table's own literal, not the caller's pointer: end_ keeps it after the event is
// gone, so it needs static lifetime.
const char* Ending(const char* name) {
  for (const char* ending : kEndings) {
    if (std::strcmp(ending, name) == 0) return ending;
  }
  return nullptr;
}

std::string Number(int value) { return std::to_string(value); }

}  // namespace

SessionSummary::SessionSummary() : started_(MonotonicNanos()) {}

void SessionSummary::OnEvent(const LogEvent& event) {
  if (event.name == nullptr) return;
  const std::string_view name = event.name;
  if (name == "blocked-url") {
    ++blocked_;
  } else if (name == "download") {
    ++downloads_;
  } else if (name == "program-started") {
    ++programs_;
  } else if (name == "web-process-ended") {
    ++web_process_ends_;
  } else if (name == "quit-password-asked") {
    ++quit_password_asked_;
  } else if (name == "quit-password-failed") {
    ++quit_password_failed_;
  }
  // Stored before the Report calls below, so a watchdog that is itself the first ending is named
  // in the summary. The exchange succeeds only from null: "quit-toolbar" followed by "signal"
  // stays "quit-toolbar".
  if (const char* ending = Ending(event.name)) {
    const char* none = nullptr;
    end_.compare_exchange_strong(none, ending);
  }
  // The events after which the process ends at once.
  if (name == "exit") Report(std::atoi(std::string(event.status).c_str()));
  if (name == "quit-watchdog" || name == "parent-ended") Report(0);
}

// Each counter is loaded separately, so events arriving meanwhile on another thread may show in
// some numbers and not in others.
SessionSummary::Counts SessionSummary::counts() const {
  return {blocked_.load(),          downloads_.load(),           programs_.load(),
          web_process_ends_.load(), quit_password_asked_.load(), quit_password_failed_.load()};
}

std::string SessionSummary::end() const {
  const char* end = end_.load();
  return end != nullptr ? end : "";
}

void SessionSummary::Report(int status) {
  if (reported_.exchange(true)) return;
  const Counts counts = this->counts();
  // Whole seconds, rounded down: 59.9 s is reported as 59.
  const int64_t seconds = (MonotonicNanos() - started_) / 1'000'000'000;
  // "other" stands for an end with no ending event before it, such as a bare "exit". Once set,
  // end_ never changes, so the two calls cannot disagree on a name.
  const std::string ending = end().empty() ? std::string("other") : end();
  const std::string status_text = Number(status);
  const LogField fields[] = {
      {"OPL_END", ending},
      {"OPL_QUIT_URL", ending == "quit-url" ? "yes" : "no"},
      {"OPL_DURATION_SEC", std::to_string(seconds)},
      {"OPL_BLOCKED", Number(counts.blocked)},
      {"OPL_DOWNLOADS", Number(counts.downloads)},
      {"OPL_PROGRAMS", Number(counts.programs)},
      {"OPL_WEB_PROCESS_ENDS", Number(counts.web_process_ends)},
      {"OPL_QUIT_PASSWORD_ASKED", Number(counts.quit_password_asked)},
      {"OPL_QUIT_PASSWORD_FAILED", Number(counts.quit_password_failed)},
  };
  LogInfo(LogEvent("session-end")
              .ExitStatus(status_text)
              .Reason(ExitStatusMeaning(static_cast<ExitStatus>(status)))
              .Fields(fields),
          "session ended: status %d (%s), ended by %s after %lld s; blocked addresses %d, "
          "downloads %d, programs started %d, web process ends %d, quit password asked %d, "
          "refused %d",
          status, ExitStatusMeaning(static_cast<ExitStatus>(status)), ending.c_str(),
          static_cast<long long>(seconds), counts.blocked, counts.downloads, counts.programs,
          counts.web_process_ends, counts.quit_password_asked, counts.quit_password_failed);
}

}  // namespace opl
