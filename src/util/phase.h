// Start-up phases in the debug log: "phase: NAME (+12.3 ms)", the time since
// main began, so that what lies between process start and the first page can
// be read off one run's log. User-interface thread.
#pragma once

namespace opl {

// main's first statement: the origin of the phases' times.
void MarkMainEntered();

// Logs "phase: main entered, N ms after the process started" (the dynamic
// loader's and static constructors' share); after the log level is known.
void LogProcessStartPhase();

void LogPhase(const char* name);

// "started successfully", the line administrators wait for, once every window
// is up: after the toolbar, without one at the end of start-up, and headless
// when the first page has painted. Said here only, so its text is in one place.
void LogStartedSuccessfully();

}  // namespace opl
