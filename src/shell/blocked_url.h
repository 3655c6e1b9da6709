// How the shell logs a request it refuses. User-interface thread.
#pragma once

#include <string>

#include "logic/config.h"

namespace opl {

// "quit address requested" (info) when the address is the configuration's quit
// address: its request is refused like any other, so that it never reaches its
// server, but it ends the session, and this line tells that end apart from a
// refusal. The one place that notes a request for the quit address.
void LogQuitAddressRequest(const Config& config, const std::string& url);

// "blocked URL <address>" (warning), after LogQuitAddressRequest.
void LogBlockedUrl(const Config& config, const std::string& url);

}  // namespace opl
