// Crash reports: on SIGSEGV, SIGILL or SIGABRT a signal line and a stack trace go
// to stderr, a handler that was installed before ours is called, and the process
// ends with status 255 (-1) through _exit. The handler runs on an alternate signal stack of
// the installing thread, so a stack overflow there is reported like any crash.
#pragma once

namespace opl {

// Installs (or re-installs) the handlers; a foreign handler found in place is
// remembered and called after our report.
void InstallCrashHandlers();

// Writes one "Stacktrace: " line for the calling thread.
void WriteStackTrace();

}  // namespace opl
