// The administrator's commands, run from the command line instead of a session:
// no display, no engine, no cache clean-up. Each returns the exit status.
#pragma once

#include <string>

#include "util/exit_status.h"

namespace opl {

// Whether --check fails on findings that would not stop the start.
enum class CheckWarnings {
  kPass,  // status 0 with warnings only
  kFail,  // --strict: status kWarningsStatus with warnings only
};

// The status of a strict check that found warnings and no error. Start-up never
// ends with it (the engine always loads), so configuration management can tell
// a risky file from a broken one.
constexpr int kWarningsStatus = ToInt(ExitStatus::kCheckWarnings);

// --check CONFIG: one "warning: <pointer>: <text>" line per finding (for a file
// start-up would refuse, its unknown keys, which often explain a missing one);
// an "error: <pointer>: <reason>" line for a value of the wrong type; the fatal
// line start-up would log, with its status; "config key: <hex>" last.
int RunConfigCheck(const std::string& path, CheckWarnings warnings);

// --hash-password: the password twice (without echo on a terminal, else two
// lines of standard input), then its yescrypt hash on standard output. Status 1
// for an empty password or two that differ.
int RunHashPassword();

}  // namespace opl
