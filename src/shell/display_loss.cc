#include "shell/display_loss.h"

#include <X11/Xlib.h>

#include <string>

#include "shell/exit.h"
#include "util/error.h"

namespace opl {

namespace {

// Xlib ends the process itself when this returns, so it never does. Nothing
// here may speak to the display: the connection is gone.
int OnDisplayLost(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  ExitWithError(Error(Error::kDisplayConnectionLost,
                      std::string("display ") + (name != nullptr ? name : "?")));
}

}  // namespace

void EndSessionWhenDisplayIsLost() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace opl
