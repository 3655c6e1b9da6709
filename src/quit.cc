// The quit sequence and the end of the event loop.

#include "app.h"
#include "session_end.h"
#include "util/log.h"

namespace opl {

bool App::Quit(bool aborted) {
  OPL_CHECK(processor_.ok());
  processor_.value()->CloseAll();
  if (aborted) exit_error_ = Error(Error::kApplicationAborted);
  LogInfo("initiated quit sequence");
  BeginSessionEnd();
  return true;
}

int App::OnExit() {
  LogInfo("closing gracefully...");
  ExitWithError(exit_error_);
}

}  // namespace opl
