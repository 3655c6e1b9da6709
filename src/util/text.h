// Text from outside (download names, page titles, network names, window titles)
// made safe for one log line. Reentrant; any thread.
#pragma once

#include <string>
#include <string_view>

namespace opl {

// Control characters (below 0x20, and 0x7F) become \xNN, so a name chosen by a
// server, a page or a nearby access point can neither break a log line nor
// forge a new one. Everything else, UTF-8 included, is kept as it is.
std::string Printable(std::string_view text);

}  // namespace opl
