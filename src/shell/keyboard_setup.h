// The session's keyboard: the configured layouts (keyboardLayouts, switched
// with Alt+Shift or the toolbar's indicator) and the input method
// (inputMethod) that CJK and other scripts need. User-interface thread; the
// environment step comes before the toolkit and before any thread.
#pragma once

#include <sys/types.h>

#include "logic/config.h"
#include "platform/keyboard.h"

namespace opl {

class KeyboardSetup {
 public:
  // Before the toolkit starts: the toolkit and the engine pick their input
  // method module from the environment (GTK_IM_MODULE, QT_IM_MODULE for the
  // programs for downloads, XMODIFIERS for X input).
  static void PrepareEnvironment(const Config& config);

  KeyboardSetup() = default;
  KeyboardSetup(const KeyboardSetup&) = delete;
  KeyboardSetup& operator=(const KeyboardSetup&) = delete;

  // Once the toolkit runs: sets the layouts and starts the input method's
  // daemon. What fails is logged; the session goes on with the desktop's
  // keyboard.
  void Start(const Config& config);
  // At the session's end: ends the daemon and puts the desktop's layouts back.
  void End();

 private:
  void StartInputMethod(const Config& config);

  KeyboardLayoutSession layouts_;
  pid_t daemon_ = 0;
};

}  // namespace opl
