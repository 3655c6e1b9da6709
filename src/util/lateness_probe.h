// The user-interface thread's lateness, for benchmarks: with OPL_UI_LATENESS set
// to a file path, a source on the default main context asks to run every
// millisecond and writes how late each run came and how much CPU time the
// thread used since the run before ("SECONDS LATENESS_MS CPU_MS" a line, seconds
// since the probe started). Whatever holds the thread (our own work, a slow
// handler, a blocking call) shows as lateness: input waits just as long. On a
// busy machine lateness also holds the time the thread waited for a core; the
// CPU column tells the thread's own work from that wait.
// Lines are written in batches of about a second, so the last second of a run
// that ends abruptly may be missing.
//
// With OPL_UI_STALL_STACKS also set to a file path, a watchdog thread appends,
// whenever the probe has not run for 300 ms (and again every 400 ms of the same
// wait), the system call the thread sits in, every thread of the machine that
// is ready to run (policy, core, CPU time) and the stacks of this process's
// ready threads and of the user-interface thread (taken by a signal handler,
// SIGRTMIN+3; libraries' own functions show as file+offset).
//
// Without the variables nothing is attached: the check at start-up is all it costs.
#pragma once

namespace opl {

// Reads OPL_UI_LATENESS once; call on the thread that will run the main loop,
// before it runs. A file that cannot be opened is logged and the probe stays off.
void StartLatenessProbe();

}  // namespace opl
