// SIGTERM, SIGINT and SIGHUP (a session manager, an administrator, a closed
// terminal) end the session the orderly way.
#pragma once

#include <functional>

namespace opl {

// From now on each of the three signals logs "received signal <name>, ending
// the session" and calls end on the user-interface thread (GLib's signal
// sources: the handler itself only wakes the main loop). User-interface thread.
void WatchEndSignals(std::function<void()> end);

}  // namespace opl
