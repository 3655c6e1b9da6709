#include "shell/display_loss.h"

#include <X11/Xlib.h>

#include <string>
#include <utility>

#include "shell/exit.h"
#include "util/error.h"

namespace opl {

namespace {

// Xlib's handler is a plain function: what it needs can only be here. Set
// once, before the handler is installed.
std::function<void()>& EndPrograms() {
  static std::function<void()> end_programs;
  return end_programs;
}

// Xlib ends the process itself when this returns, so it never does. Nothing
// here may speak to the display: the connection is gone.
int OnDisplayLost(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  if (EndPrograms()) EndPrograms()();
  ExitWithError(Error(Error::kDisplayConnectionLost,
                      std::string("display ") + (name != nullptr ? name : "?")));
}

}  // namespace

void EndSessionWhenDisplayIsLost(std::function<void()> end_programs) {
  EndPrograms() = std::move(end_programs);
  XSetIOErrorHandler(OnDisplayLost);
}

}  // namespace opl
