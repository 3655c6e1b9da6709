// The configuration's cefArgs in the engine's terms: each switch becomes the
// WebKit setting of the same meaning, where there is one. Needs no display and
// no web process (a WebKitSettings is a plain object): tested in tests/shell.
// User-interface thread, like the settings themselves.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace opl {

// "headless" and the GPU switches are known and need nothing here (the
// configuration's headless flag and the rendering choice read them);
// "enable-media-stream" turns the engine's media streams on; "disable-X" turns
// the boolean setting "enable-X" off; any other name that is a writable
// setting takes the value (a boolean from "", "1" or "true", a number, a text
// or an enumeration's nick). False when the switch has no equivalent or its
// value does not fit the setting.
bool ApplyEngineSwitch(WebKitSettings* settings, const std::string& name, const std::string& value);

}  // namespace opl
