// The quit sequence and the end of the event loop.
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "app.h"
#include "util/log.h"

namespace opl {

namespace {

// Ends the process if the orderly path has not done so 10 seconds after a quit
// (a window that will not close, a hanging engine).
void QuitWatchdog() {
  timespec remaining{10, 0};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
  LogWarning("10 secs with no exit, closing disgracefully...");
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace

bool App::Quit(bool aborted) {
  OPL_CHECK(processor_.ok());
  processor_.value()->CloseAll();
  if (aborted) exit_error_ = Error(Error::kApplicationAborted);
  LogInfo("initiated quit sequence");
  std::thread(QuitWatchdog).detach();
  return true;
}

int App::OnExit() {
  LogInfo("closing gracefully...");
  ExitWithError(exit_error_);
}

}  // namespace opl
