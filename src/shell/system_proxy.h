// The machine's proxy settings when the configuration leaves the proxy to the
// system. The environment's variables (http_proxy, https_proxy, all_proxy,
// no_proxy) are the engine's own default and come first; without them, the
// desktop's settings (GSettings org.gnome.system.proxy, kept in dconf, which a
// GNOME desktop honours but an exam session with another window manager would
// not) name the proxy by hand.
//
// Threads: user-interface thread (before the engine's network starts).
#pragma once

#include <optional>

#include "logic/config.h"

namespace opl {

// The desktop's manual proxy as a configured one; empty when the environment
// names a proxy, when the settings are not installed, or when their mode is
// not "manual" (a PAC file in "auto" is left to the system's resolver).
std::optional<ProxyConfig> DesktopProxy();

}  // namespace opl
