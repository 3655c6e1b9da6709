// Toolkit modules are code GTK loads into the process. The browser loads none
// but the accessibility bridge: not those of the environment (dropped in main,
// platform/x_settings.h), and none that the display's settings manager offers
// after start-up (a program could become that manager): the setting is pinned
// at the application's level, which the display's settings cannot change, and
// every later offer is named in a warning.
#pragma once

namespace opl {

// On the user-interface thread, once the toolkit runs.
void PinToolkitModules();

}  // namespace opl
