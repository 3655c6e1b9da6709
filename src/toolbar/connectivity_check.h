// One connectivity check: an HTTP GET of /generate_204 on an endpoint, on plain
// sockets. Blocking, bounded by a timeout per socket wait; safe on any thread
// (it touches nothing shared). No toolkit: tested without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace opl {

// Where the connectivity check goes.
struct Endpoint {
  std::string host;
  uint16_t port = 80;
};
// The built-in public endpoint, which answers GET /generate_204 over plain HTTP.
Endpoint DefaultConnectivityEndpoint();
// "host" (port 80) or "host:port" with a port 1..65535; nullopt when malformed.
std::optional<Endpoint> ParseEndpoint(const std::string& text);
// The variable that points the check elsewhere (an institution's own
// endpoint, or a test server).
inline constexpr char kConnectivityCheckVariable[] = "OPL_CONNECTIVITY_CHECK";

// True when the endpoint answers with a well-formed status line and headers
// whose status is 1xx, 2xx or 3xx (a captive portal's redirect counts). False
// when the name does not resolve, the connection or any socket wait fails or
// times out, or the answer is an error status or malformed. The body is not read.
bool CheckConnectivity(const Endpoint& endpoint,
                       std::chrono::milliseconds wait_timeout = std::chrono::seconds(1));

}  // namespace opl
