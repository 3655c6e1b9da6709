// The administrator's commands, run from the command line instead of a session:
// no display, no engine, no cache clean-up. Each returns the exit status.
#pragma once

#include <string>

namespace opl {

// --check CONFIG: the fatal line start-up would log, with its status; an
// "error: <pointer>: <reason>" line for a value of the wrong type; one
// "warning: <pointer>: <text>" line per finding; "config key: <hex>" last.
int RunConfigCheck(const std::string& path);

// --hash-password: the password twice (without echo on a terminal, else two
// lines of standard input), then its yescrypt hash on standard output. Status 1
// for an empty password or two that differ.
int RunHashPassword();

}  // namespace opl
