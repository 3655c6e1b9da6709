// ExitStatus: what the process's exit status tells whoever started it (the
// display manager, a fleet query, configuration management). Errors say what
// went wrong inside; several of them end nothing, and some statuses (the
// strict check's, a crash's) are no error at all, so the two are separate
// types and ExitStatusOf is the one place that maps the one to the other.
#pragma once

#include "util/error.h"

namespace opl {

enum class ExitStatus : int {
  kNormal = 0,  // also --help and --version
  kInvalidCommandLine = 1,
  kCheckWarnings = 2,  // --check --strict found warnings only
  kEngineFailed = 3,
  kWindowFailed = 4,
  kConfigInvalid = 5,
  kConfigUnreadable = 6,
  kConfigInconsistent = 7,
  kQuitFromToolbar = 10,
  kSessionRunning = 16,
  kDisplayLost = 18,
  kExamWindowDestroyed = 19,
  kSessionLockFolderUnusable = 20,
  // An error that ends the process without a status of its own (none does
  // today; a new one shows here instead of taking a neighbour's number).
  kOtherFailure = 70,
  kCrash = 255,  // written by the crash handler, never through ExitStatusOf
};

ExitStatus ExitStatusOf(const Error& error);

// "normal end", "the configuration is not valid", ...: for the session's
// summary.
const char* ExitStatusMeaning(ExitStatus status);

constexpr int ToInt(ExitStatus status) { return static_cast<int>(status); }

}  // namespace opl
