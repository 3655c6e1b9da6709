// The end of the session when the X display goes away under it (the server
// ended, the browser's connection killed with xkill): a fatal line, the
// session's summary and status 18 instead of the toolkit's silent exit.
#pragma once

#include <functional>

namespace opl {

// Replaces the toolkit's handler of a lost display connection (every Xlib
// connection of the process); end_programs runs first (it must not use the
// display). User-interface thread, once the toolkit has opened its display.
void EndSessionWhenDisplayIsLost(std::function<void()> end_programs);

}  // namespace opl
