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

// Where a kept program's windows must stay (root coordinates); empty: anywhere.
struct FitArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Keeps the program in front of every other normal window (panels and
// always-on-top windows stay above it). While it is in front nothing is done:
// its dialogs and the window last used keep the keyboard. When another
// window covers it, or has the keyboard below it, its windows are restacked
// above in their own order and the one that had the keyboard (else the
// topmost) is activated, logged as "brought to top window '...'". A minimised
// main window is restored. Its windows are kept inside area. A main window is a
// shown, titled, sized window without an owner; kFailedToBringAppToTop when the
// program has none.
Error BringProgramWindowsToTop(const ProgramProcesses& program, const FitArea& area = {});

// The same for one process in our pid namespace.
Error BringProcessWindowsToTop(long pid, const FitArea& area = {});

// Asks each main window of the program to close as the window manager's close
// button does (WM_DELETE_WINDOW), so that the program can ask to save first.
// kFailedToCloseApp when no window takes that request.
Error AskProgramWindowsToClose(const ProgramProcesses& program);

}  // namespace opl
