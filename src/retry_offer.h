// The retry offer of a window whose test did not load in time, or whose web
// process kept ending. User-interface thread.
#pragma once

namespace opl {

class App;

// OK loads the window's page again; Cancel ends the session (after the quit
// password when one is set; without it the offer comes back). view may be gone
// by now; nothing is asked once the session is ending.
void OfferRetry(App& app, void* view);

}  // namespace opl
