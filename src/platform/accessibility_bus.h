// The accessibility bus (AT-SPI) of the session: screen readers and the
// programs they read meet there. A confined program gets its socket, and
// nothing else of the session bus, so that a screen reader reads it too.
// User-interface thread (a D-Bus call of at most a second).
#pragma once

#include <optional>
#include <string>

namespace opl {

// The socket path of the accessibility bus: from AT_SPI_BUS_ADDRESS, else as
// the session's bus launcher (org.a11y.Bus) names it, which is not started for
// the question. nullopt when there is none, or it listens on no socket file
// (an abstract socket cannot be handed into the sandbox).
std::optional<std::string> FindAccessibilityBusSocket();

// The socket path of a "unix:path=..." entry of a D-Bus address, unescaped;
// nullopt for any other kind of address.
std::optional<std::string> UnixSocketOfAddress(const std::string& address);

}  // namespace opl
