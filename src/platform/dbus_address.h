// The socket files a D-Bus address names ("unix:path=/run/user/1000/bus;...").
// Pure text; any thread.
#pragma once

#include <string>
#include <vector>

namespace opl {

// The unescaped path= values of the address's unix: entries, in order;
// abstract sockets and other transports name no file and are left out.
std::vector<std::string> UnixSocketsOfAddress(const std::string& address);

}  // namespace opl
