// The quit password prompt, shared by every way the candidate can end the
// session: the toolbar's quit button, the retry offer's Cancel and closing the
// last window by hand. After a wrong password the next try waits (the host's
// QuitAttempts); the prompt shows how long and keeps OK off meanwhile. The
// typed password is wiped from the entry and from our buffers after each
// check. User-interface thread.
#pragma once

#include "toolbar/toolbar_host.h"

namespace opl {

// Asks for the quit password, centred on the display area. True when the
// right one was entered; a wrong one is logged and the candidate is warned;
// Cancel (or a prompt ended from outside) gives false without a warning.
bool AskQuitPassword(ToolbarHost& host);

// True when the candidate may end the session: no quit password is set, or
// the right one was entered (AskQuitPassword).
bool MayEndSession(ToolbarHost& host);

}  // namespace opl
