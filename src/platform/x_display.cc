/*
 * Tests reachability with a real Xlib connection; nullptr makes Xlib read DISPLAY.
 */
#include "platform/x_display.h"

#include <X11/Xlib.h>

namespace opl {

bool CanOpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace opl
