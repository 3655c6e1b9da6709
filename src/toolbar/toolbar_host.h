// ToolbarHost: what the toolbar needs from the application. The App implements
// it; toolbar tests use a fake. All calls come from the user-interface thread.
#pragma once

#include <wx/gdicmn.h>

#include <string>

#include "toolbar/quit_attempts.h"

namespace opl {

class ToolbarHost {
 public:
  virtual ~ToolbarHost() = default;

  // The rectangle windows are laid out in (whole display in kiosk mode, else the work area).
  virtual wxRect GetDisplayArea() const = 0;
  virtual bool IsKioskMode() const = 0;
  // Empty when quitting needs only a confirmation.
  virtual const std::string& GetQuitPasswordHash() const = 0;
  virtual bool CheckQuitPassword(const std::string& password) = 0;
  // The wait between wrong quit passwords, one for the session.
  virtual QuitAttempts& quit_attempts() = 0;
  // Starts the quit sequence (aborted = quit from the toolbar).
  virtual bool Quit(bool aborted) = 0;
};

}  // namespace opl
