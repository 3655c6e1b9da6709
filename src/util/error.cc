/*
 * Gives errors their text, adds context as they pass up through the layers, and ends the process
 * when a consistency check fails. ToString and WrapError both take the fixed message of a code
 * from ErrorMessage, which hands a value outside the enum to ReportFatal.
 */
#include "util/error.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace opl {

std::string ErrorMessage(Error::Code code) {
  switch (code) {
    case Error::kUninitialized:
      return "uninitialized error code";
    case Error::kOk:
      return "ok";
    case Error::kBadCliArguments:
      return "bad CLI arguments";
    case Error::kFailedToLoadEngine:
      return "failed to load CEF";
    case Error::kFailedToInitializeEngine:
      return "failed to initialize CEF";
    case Error::kFailedToCreateBrowser:
      return "failed to create browser";
    case Error::kFailedToParseJson:
      return "failed to parse JSON";
    case Error::kFailedToOpenFile:
      return "failed to open file";
    case Error::kInconsistentConfiguration:
      return "inconsistent configuration";
    case Error::kFailedToLockDownDisplay:
      return "failed to lock down display";
    case Error::kFailedToMonitorWifi:
      return "failed to monitor WiFi";
    case Error::kApplicationAborted:
      return "application aborted";
    case Error::kFailedToConnectToWlan:
      return "failed to connect to WLAN";
    case Error::kFailedToRenameFile:
      return "failed to rename file";
    case Error::kFailedToOpenApp:
      return "failed to open an app";
    case Error::kFailedToCloseApp:
      return "failed to close app";
    case Error::kFailedToBringAppToTop:
      return "failed to bring app to top";
    case Error::kSessionAlreadyRunning:
      return "session already running";
    case Error::kFailedToHashPassword:
      return "failed to hash password";
    case Error::kDisplayConnectionLost:
      return "lost the connection to the display";
    case Error::kExamWindowDestroyed:
      return "exam window destroyed";
    case Error::kSessionLockFolderUnusable:
      return "the session lock's folder is unusable";
  }
  // Reached only by a number cast to Error::Code that matches no enumerator. Without a default
  // label, compilers can warn when a new code has no message.
  ReportFatal(__FILE__, __LINE__, "unknown error code");
}

std::string ToString(const Error& error) {
  std::string text = ErrorMessage(error.code);
  if (!error.detail.empty()) {
    text += " (";
    text += error.detail;
    text += ")";
  }
  return text;
}

Error WrapError(const Error& error, const std::string& context) {
  if (error.ok() || context.empty() || context == ErrorMessage(error.code)) return error;
  const std::string& detail = error.detail;
  // A prefix test: rfind from position 0 looks nowhere else. With detail "a.json: denied", the
  // context "a.json" adds nothing, while "a" is still added because ": " must follow it.
  if (detail == context || detail.rfind(context + ": ", 0) == 0) return error;
  Error wrapped(error.code, detail.empty() ? context : context + ": " + detail);
  // The copy brings its own cause along, so Root() can walk down to the first error.
  wrapped.cause = std::make_shared<const Error>(error);
  return wrapped;
}

void ReportFatal(const char* file, unsigned line, const char* message) {
  std::fprintf(stderr, "Fatal Error occured in file '%s'\n", file);
  std::fprintf(stderr, "Line: %u\n", line);
  if (message != nullptr) std::fprintf(stderr, "Message: %s\n", message);
  std::fflush(stderr);
  // The default terminate handler aborts, so OnCrashSignal, once installed for SIGABRT, adds its
  // stack trace after this report.
  std::terminate();
}

std::string StringFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy and args stays fresh for the second
  // pass.
  va_copy(copy, args);
  const int count = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Negative means a formatting error, zero an empty result; both give an empty string.
  if (count <= 0) {
    va_end(args);
    return {};
  }
  // One byte more for the NUL that vsnprintf writes: "%d" with 42 counts 2, needs 3 bytes, and is
  // cut back to 2 below.
  std::string text(static_cast<size_t>(count) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(count));
  return text;
}

}  // namespace opl
