// Whether the X display named by DISPLAY can be reached, asked without
// starting the toolkit. Any thread.
#pragma once

namespace opl {

// True when a connection to DISPLAY opens (it is closed again at once).
bool CanOpenDisplay();

}  // namespace opl
