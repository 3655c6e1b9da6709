// The shell's part in the web process extension: the settings the session hands
// to it, and what becomes of the requests it cancels. User-interface thread.
#pragma once

#include "logic/config.h"

namespace opl {

// Before the engine starts (LoadEngine): the quit address and the configuration
// key go to every web process the engine launches.
void ConfigureWebExtension(const Config& config);

}  // namespace opl
