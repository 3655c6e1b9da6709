// The programs that open downloaded files: starting them (confined in a
// sandbox, or with the browser's own rights), hearing of their end, raising
// their windows and ending them with everything they started.
//
// Threads: Start and the end reports on the thread of GLib's default main
// context (the user-interface thread), and with them the X connection that
// makes and revokes the programs' authorizations; Stop, BringToTop and
// AskToClose on any thread. The table of running programs is guarded by a mutex
// that is never held while calling out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/other_windows.h"
#include "util/error.h"

namespace opl {

class ProgramLauncher {
 public:
  struct Options {
    bool confine = true;   // run each program in the sandbox (platform/sandbox.h)
    bool network = false;  // a confined program keeps the network
    std::string folder;    // the one folder a confined program may write to
    // A confined program reaches the display with the display's own cookies
    // instead of an untrusted authorization of its own (platform/x_security.h).
    bool trusted_display = false;
    // A confined program may execute only the system's programs (and itself);
    // it is not started where that cannot be enforced.
    bool exec_restriction = true;
    std::vector<std::string> hidden_paths;        // not visible to a confined program
    std::vector<std::string> denied_executables;  // cannot start inside
    // The program that applies the restriction inside; "" finds it next to the
    // browser (the build folder) or in its libexec folder (installed).
    std::string exec_guard;
    // Programs are configured: what the display lacks for them is logged at
    // once, not at the first start.
    bool programs_configured = false;
    // A program has ended (by itself, or after Stop), with its id.
    std::function<void(long id)> on_exit;
    // Where BringToTop moves the program's windows first; called on the
    // caller's thread. Empty, or empty answer: they stay where they are.
    std::function<std::optional<ScreenArea>()> home;
  };

  virtual ~ProgramLauncher() = default;

  // Starts the program (a path, or a name looked up on PATH) in a process
  // group of its own; the id (a process id) names it from here on.
  // kFailedToOpenApp when it cannot start, with the reason as detail.
  virtual Result<long> Start(const std::string& program, const std::vector<std::string>& args) = 0;

  // Asks the program and everything it started to end (SIGTERM), and ends
  // them for good (SIGKILL) 2 seconds later if they have not.
  virtual Error Stop(long id) = 0;

  // Keeps the program's windows in front (platform/other_windows.h), moved onto
  // the home area first and kept inside area.
  virtual Error BringToTop(long id, const FitArea& area) = 0;

  // Asks the program's windows to close (WM_DELETE_WINDOW), so that it can ask
  // to save; kFailedToCloseApp when none can be asked.
  virtual Error AskToClose(long id) = 0;

  // For the end of the session: ends every program still running (SIGTERM,
  // then SIGKILL to what is left after at most 2 seconds) and waits for that.
  virtual void EndAll() = 0;
};

std::unique_ptr<ProgramLauncher> MakeProgramLauncher(ProgramLauncher::Options options);

}  // namespace opl
