// The socket file of the X display. The engine's sandboxed web processes
// reach the display through that file alone; when it is gone, a web process
// that starts cannot open the display, and the engine ends this process with
// a fatal error when it finds its new web process dead. So no web process is
// started while it is missing.
//
// Threads: any (reads the environment and the file system).
#pragma once

#include <string>

namespace opl {

// The socket file's path when DISPLAY names a local display whose socket file
// is missing; empty when it is there or the display is not a local one.
std::string MissingDisplaySocket();

}  // namespace opl
