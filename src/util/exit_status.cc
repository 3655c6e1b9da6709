/*
 * Maps an error to the status the process exits with, and a status to a short phrase for people.
 * Both are plain switches without state, and both have a fallback after the switch for values
 * outside their enum.
 */
#include "util/exit_status.h"

namespace opl {

// Many codes and statuses share a number, but not all of them, so a cast cannot replace this
// switch. A new error code needs a case here, or it ends up in the fallback.
ExitStatus ExitStatusOf(const Error& error) {
  switch (error.code) {
    case Error::kOk:
      return ExitStatus::kNormal;
    case Error::kBadCliArguments:
      return ExitStatus::kInvalidCommandLine;
    // Codes 2 and 3 both become status 3; cast directly, code 2 would read as kCheckWarnings.
    case Error::kFailedToLoadEngine:
    case Error::kFailedToInitializeEngine:
      return ExitStatus::kEngineFailed;
    case Error::kFailedToCreateBrowser:
      return ExitStatus::kWindowFailed;
    case Error::kFailedToParseJson:
      return ExitStatus::kConfigInvalid;
    case Error::kFailedToOpenFile:
      return ExitStatus::kConfigUnreadable;
    case Error::kInconsistentConfiguration:
      return ExitStatus::kConfigInconsistent;
    case Error::kApplicationAborted:
      return ExitStatus::kQuitFromToolbar;
    case Error::kSessionAlreadyRunning:
      return ExitStatus::kSessionRunning;
    case Error::kDisplayConnectionLost:
      return ExitStatus::kDisplayLost;
    case Error::kExamWindowDestroyed:
      return ExitStatus::kExamWindowDestroyed;
    case Error::kSessionLockFolderUnusable:
      return ExitStatus::kSessionLockFolderUnusable;
    // These have no status of their own and share 70. Passed on as it is, kUninitialized (-1)
    // would reach the parent process as 255, the number of kCrash.
    case Error::kUninitialized:
    case Error::kFailedToLockDownDisplay:
    case Error::kFailedToMonitorWifi:
    case Error::kFailedToConnectToWlan:
    case Error::kFailedToRenameFile:
    case Error::kFailedToOpenApp:
    case Error::kFailedToCloseApp:
    case Error::kFailedToBringAppToTop:
    case Error::kFailedToHashPassword:
      return ExitStatus::kOtherFailure;
  }
  // Unlike ErrorMessage, an unknown code is not fatal here.
  return ExitStatus::kOtherFailure;
}

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* ExitStatusMeaning(ExitStatus status) {
  switch (status) {
    case ExitStatus::kNormal:
      return "normal end";
    case ExitStatus::kInvalidCommandLine:
      return "invalid command line";
    // ExitStatusOf returns this for no error; it has to be chosen directly.
    case ExitStatus::kCheckWarnings:
      return "the configuration has warnings";
    case ExitStatus::kEngineFailed:
      return "the browser engine could not be initialised";
    case ExitStatus::kWindowFailed:
      return "a browser window could not be created";
    case ExitStatus::kConfigInvalid:
      return "the configuration is not valid";
    case ExitStatus::kConfigUnreadable:
      return "the configuration file cannot be opened";
    case ExitStatus::kConfigInconsistent:
      return "inconsistent configuration";
    case ExitStatus::kQuitFromToolbar:
      return "the candidate quit from the toolbar";
    case ExitStatus::kSessionRunning:
      return "another session is running";
    case ExitStatus::kDisplayLost:
      return "the connection to the display was lost";
    case ExitStatus::kExamWindowDestroyed:
      return "an exam window was destroyed by another program";
    case ExitStatus::kSessionLockFolderUnusable:
      return "the session lock's folder is unusable";
    case ExitStatus::kOtherFailure:
    // Both read the same, so only the number, 70 or 255, tells them apart.
    case ExitStatus::kCrash:
      return "failure";
  }
  return "failure";
}

}  // namespace opl
