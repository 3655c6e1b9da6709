// The quit password prompt, shared by every way the candidate can end the
// session: the toolbar's quit button, the retry offer's Cancel and closing the
// last window by hand. After a wrong password the next try waits (the host's
// QuitAttempts); the prompt shows how long and keeps OK off meanwhile. The
// typed password is wiped from the entry and from our buffers after each
// check. User-interface thread.
#pragma once

#include "toolbar/toolbar_host.h"
#include "util/i18n.h"

namespace opl {

// The caption of every quit dialog.
// TRANSLATORS: "Orvanta Proctorium" is the product's name; keep it.
inline constexpr char kQuitCaption[] = OPL_N_("Quit Orvanta Proctorium");

// Asks for the quit password, centred on the display area. True when the
// right one was entered; a wrong one is logged and the candidate is warned;
// Cancel (or a prompt ended from outside) gives false without a warning.
bool AskQuitPassword(ToolbarHost& host);

// What MayEndSession asks when no quit password is set.
enum class WithoutPassword {
  kConfirm,  // "Do you what to quit this session?", OK or Cancel (the quit button)
  kAllow,    // nothing: the candidate's own action already said so
};

// The quit flow, one for every way out: true when the candidate may end the
// session. With a quit password, when the right one was entered
// (AskQuitPassword); without one, as without_password says.
bool MayEndSession(ToolbarHost& host, WithoutPassword without_password);

}  // namespace opl
