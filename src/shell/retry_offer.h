// The retry offer of a window whose test did not load in time, or whose web
// process kept ending. User-interface thread.
#pragma once

#include <functional>

#include "logic/adapter.h"

namespace opl {

class SessionEnd;
class WindowRegistry;

// OK loads the window's page again; Cancel calls quit, which returns false when
// the end was not confirmed (quit password): then the offer comes back. The
// window may be gone by now (windows tells); nothing is asked once the session
// is ending.
void OfferRetry(ViewId id, const WindowRegistry& windows, const SessionEnd& session,
                const std::function<bool()>& quit);

}  // namespace opl
