// ToolbarHost: what the toolbar needs from the application. The App implements
// it; toolbar tests use a fake. All calls come from the user-interface thread.
#pragma once

#include <wx/gdicmn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "toolbar/quit_attempts.h"

namespace opl {

// Why the session ends.
enum class QuitReason {
  kToolbar,        // the candidate's quit button: the exit reports "application aborted"
  kRetryDeclined,  // the candidate declined to reload a page that failed
  kSignal,         // a termination signal from outside
};

// A permitted program with a button on the strip.
struct ToolbarProgramButton {
  std::string title;  // the button's accessible name (and its label without an icon)
  std::string icon;   // an image file; empty: the title as label
};

class ToolbarHost {
 public:
  virtual ~ToolbarHost() = default;

  // The rectangle windows are laid out in (whole display in kiosk mode, else the work area).
  virtual wxRect GetDisplayArea() const = 0;
  virtual bool IsKioskMode() const = 0;
  // False when quitting needs only a confirmation.
  virtual bool HasQuitPassword() const = 0;
  virtual bool CheckQuitPassword(const std::string& password) = 0;
  // The wait between wrong quit passwords, one for the session.
  virtual QuitAttempts& quit_attempts() = 0;
  // Starts the quit sequence.
  virtual bool Quit(QuitReason reason) = 0;
  // The program buttons, in order; none by default.
  virtual std::vector<ToolbarProgramButton> ProgramButtons() const { return {}; }
  // The candidate pressed the button at index: start its program, or raise it
  // when it runs already.
  virtual void OpenProgram(size_t /*index*/) {}
};

}  // namespace opl
