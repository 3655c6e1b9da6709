// The engine's and the toolkit's debugging doors, kept shut whatever the
// environment or the user's settings say: a remote inspector that serves the
// exam page to every local process, the toolkit's inspector window, modules
// loaded into the toolkit, switches that weaken the engine's sandbox.
//
// Threads: main thread, before any other thread starts (CloseDebugDoorsInEnvironment)
// and on the user-interface thread once the toolkit is up (DisableInspectorKeys).
#pragma once

#include <string>
#include <vector>

namespace opl {

// Removes the variables that open inspectors or weaken the engine, before the
// toolkit and the engine read them (and so before any web process inherits
// them), and logs a warning naming each. GTK_MODULES and GTK3_MODULES keep
// the accessibility bridge. Returns the names removed or changed.
std::vector<std::string> CloseDebugDoorsInEnvironment();

// The toolkit's key binding that opens its inspector (Ctrl+Shift+I or D)
// does nothing, whatever the toolkit's settings say. After the toolkit starts.
void DisableInspectorKeys();

}  // namespace opl
