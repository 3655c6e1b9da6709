// Keeps this process and the engine's processes it starts from running threads
// at real-time priority. WebKit moves some of its threads (its message queues,
// the web process's event dispatcher) to round-robin real-time scheduling
// whenever the process may do so (as root, or with a real-time limit): such a
// thread that busies itself holds its core until it stops, and the
// user-interface thread on that core, at normal priority, waits with
// everything else there (the kernel lets normal threads run for 50 ms a
// second). At normal priority those threads still run first when they wake,
// and share the core when they do not sleep. Call on the main thread before
// the toolkit and the engine start.
#pragma once

namespace opl {

// Gives up the capability to set real-time scheduling (also for the programs
// this process starts) and sets the soft real-time priority limit to 0.
// Whatever cannot be given up stays as it is; nothing fails.
void GiveUpRealTimeScheduling();

}  // namespace opl
