// Other programs' windows on the X11 desktop. Safe to call from any thread: it
// opens its own display connection and makes no toolkit call.
#pragma once

#include "util/error.h"

namespace opl {

// Raises and activates every qualifying top-level window of the process (a
// minimised one is restored first). kFailedToBringAppToTop when none qualifies.
Error BringProcessWindowsToTop(long pid);

}  // namespace opl
