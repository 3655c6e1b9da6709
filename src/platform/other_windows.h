// Other programs' windows on the X11 desktop. Safe to call from any thread: it
// opens its own display connection and makes no toolkit call.
#pragma once

#include <map>
#include <optional>
#include <set>

#include "util/error.h"

namespace opl {

// The processes of one program. A program in a pid namespace of its own
// writes the numbers it sees there into its windows (_NET_WM_PID), so its
// windows are known by what the X server saw when they were made, and only
// where the server cannot tell, by those numbers translated.
// A rectangle of the screen, in the X server's pixels.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ProgramProcesses {
  long id = 0;                 // names the program in messages
  std::set<long> pids;         // as we number them
  bool own_namespace = false;  // the numbers the program itself sees differ
  std::map<long, long> inner;  // its own number -> ours
  // Where the program's windows belong: one whose centre lies outside is moved
  // into it before it is raised (the other displays are covered).
  std::optional<ScreenArea> home;
};

// Raises and activates every qualifying top-level window of the program (a
// minimised one is restored first). kFailedToBringAppToTop when none qualifies.
Error BringProgramWindowsToTop(const ProgramProcesses& program);

// The same for one process in our pid namespace.
Error BringProcessWindowsToTop(long pid);

}  // namespace opl
