// The end of the main process: the one orderly exit, and the two watchdogs that
// end it when the orderly path cannot.
#pragma once

#include "util/error.h"

namespace opl {

// The exit routine: cleans the cache and ends the process with the error's
// exit status (ExitStatusOf; the error logged first
// when it is a failure). Never returns; any thread, and only the first of
// them ends the process (another waits for that end). Only once the session lock is held
// (main): the cache is this session's then.
[[noreturn]] void ExitWithError(const Error& error);

// Ends the process with the error's exit status, the error logged first when it is a failure,
// touching nothing: for a start that may not take the session.
[[noreturn]] void ExitUntouched(const Error& error);

// Ends the process 10 seconds from now unless the orderly path has done so
// first (a window that will not close, a hanging engine). The cache is
// cleaned before, for a few seconds at most.
void StartQuitWatchdog();

// Ends the process when the process that started it ends: an exam launcher
// that dies must not leave a locked-down browser behind. The cache is cleaned
// before, for a few seconds at most.
void StartParentWatch();

}  // namespace opl
