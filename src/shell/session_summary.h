// The session in numbers, as its last log event ("session-end"): the exit
// status and what it means, how the session ended and how long it ran, and
// what the candidate ran into (blocked addresses, downloads, programs started,
// web process ends, quit password asked and refused). The numbers come from
// the events the log reports; the summary is logged on the event that ends the
// process ("exit", the quit watchdog's, the parent watch's).
//
// Threads: any (the watchdogs end the process from their own threads); the
// counts are atomic and the summary is logged once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "util/log.h"

namespace opl {

class SessionSummary {
 public:
  struct Counts {
    int blocked = 0;
    int downloads = 0;
    int programs = 0;
    int web_process_ends = 0;
    int quit_password_asked = 0;
    int quit_password_failed = 0;
  };

  // The session's clock starts here.
  SessionSummary();

  // Counts one event of the log; logs the summary when the event ends the
  // process.
  void OnEvent(const LogEvent& event);
  // Logs the summary with the process's exit status; only the first call does.
  void Report(int status);

  Counts counts() const;
  // How the session ended: the first ending event seen ("quit-url",
  // "quit-toolbar", "signal", ...), or "" while none was.
  std::string end() const;

 private:
  const int64_t started_;
  std::atomic<int> blocked_{0};
  std::atomic<int> downloads_{0};
  std::atomic<int> programs_{0};
  std::atomic<int> web_process_ends_{0};
  std::atomic<int> quit_password_asked_{0};
  std::atomic<int> quit_password_failed_{0};
  std::atomic<const char*> end_{nullptr};
  std::atomic<bool> reported_{false};
};

}  // namespace opl
