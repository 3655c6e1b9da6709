/*
 * Tells whether an endpoint is reachable by sending it a hand-written HTTP/1.0 request and judging
 * the status line of the answer. CheckConnectivity resolves the host, tries its addresses in turn
 * with a non-blocking connect, then sends the request, reads to the end of the headers and tests
 * the status. Connecting, sending and receiving all wait in poll through one helper, so the
 * timeout bounds a single wait, not the name lookup or the check as a whole. ParseEndpoint turns
 * text into the host and port that the check takes.
 */
#include "toolbar/connectivity_check.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

namespace opl {
namespace {

// The status line and headers of a check's answer never need more.
constexpr size_t kMaxHeaderBytes = 16 * 1024;

// Owns one descriptor, so the early continue and the return in CheckConnectivity both close it.
// Copying is deleted because two owners would close the same descriptor twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Frees the whole list that getaddrinfo allocated; the default deleter would delete only its head,
// and with the wrong function.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Waits for the events on the socket; false on timeout or error.
bool Wait(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd poller{fd, events, 0};
  int ready;
  // A signal can interrupt poll; the wait then starts again with the full timeout.
  do {
    ready = poll(&poller, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // poll reports POLLERR and POLLHUP without being asked, so a wake-up counts only when a
  // requested event is among those returned.
  return ready > 0 && (poller.revents & events) != 0;
}

// A non-blocking connect bounded by the timeout.
bool ConnectTo(const addrinfo& address, const Socket& socket, std::chrono::milliseconds timeout) {
  if (connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0) return true;
  // EINPROGRESS is the usual answer of a non-blocking connect that is still under way; other
  // errors are final for this address.
  if (errno != EINPROGRESS) return false;
  if (!Wait(socket.fd(), POLLOUT, timeout)) return false;
  // Writable means only that the attempt has ended. SO_ERROR says how: 0 for connected, otherwise
  // the error, such as a refusal.
  int error = 0;
  socklen_t length = sizeof(error);
  return getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool SendAll(const Socket& socket, const std::string& data, std::chrono::milliseconds timeout) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (!Wait(socket.fd(), POLLOUT, timeout)) return false;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // could end the process. send may also take only part of the data, so the loop goes on from
    // `sent`.
    const ssize_t count = send(socket.fd(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

// Reads until the blank line that ends the headers; false on timeout, close or overflow.
bool ReadHeaders(const Socket& socket, std::string& headers, std::chrono::milliseconds timeout) {
  char buffer[2048];
  // The search covers all the text so far, so a blank line split between two reads is still found.
  // The size is tested before a read: at exactly 16384 bytes one more read of up to 2048 is
  // allowed, which makes 18432 the most ever held.
  while (headers.find("\r\n\r\n") == std::string::npos) {
    if (headers.size() > kMaxHeaderBytes) return false;
    if (!Wait(socket.fd(), POLLIN, timeout)) return false;
    const ssize_t count = recv(socket.fd(), buffer, sizeof(buffer), 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    headers.append(buffer, static_cast<size_t>(count));
  }
  return true;
}

// "HTTP/1.x DDD ..." with a status of class 1, 2 or 3.
bool SuccessStatusLine(const std::string& headers) {
  const size_t end = headers.find("\r\n");
  const std::string line = headers.substr(0, end);
  if (line.compare(0, 5, "HTTP/") != 0) return false;
  const size_t space = line.find(' ');
  // In "HTTP/1.0 204 No Content" the space is at 8, so the line needs at least 12 characters and
  // the digits are at 9 to 11. Position 12 must be a space or the end of the line, which rejects
  // "2045".
  if (space == std::string::npos || line.size() < space + 4) return false;
  const char* status = line.c_str() + space + 1;
  for (int i = 0; i < 3; ++i) {
    if (status[i] < '0' || status[i] > '9') return false;
  }
  if (line.size() > space + 4 && line[space + 4] != ' ') return false;
  return status[0] >= '1' && status[0] <= '3';
}

}  // namespace

Endpoint DefaultConnectivityEndpoint() { return {"connectivitycheck.gstatic.com", 80}; }

// Splits at the first colon. Without one, substr takes the whole text as the host and the port
// keeps its default of 80.
std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  const size_t colon = text.find(':');
  Endpoint endpoint;
  endpoint.host = text.substr(0, colon);
  if (endpoint.host.empty()) return std::nullopt;
  if (colon == std::string::npos) return endpoint;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  unsigned port = 0;
  const auto [end, error] = std::from_chars(first, last, port);
  // from_chars stops at the first character that is not a digit, so `end != last` rejects "80x".
  // The range is tested while the port is still an unsigned: 65536 would become 0 in the cast
  // below.
  if (error != std::errc() || end != last || first == last || port == 0 || port > 65535) {
    return std::nullopt;
  }
  endpoint.port = static_cast<uint16_t>(port);
  return endpoint;
}

bool CheckConnectivity(const Endpoint& endpoint, std::chrono::milliseconds wait_timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  if (getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

  // The first address that accepts a connection, as a browser would.
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    const Socket socket(::socket(address->ai_family,
                                 address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                 address->ai_protocol));
    if (socket.fd() < 0 || !ConnectTo(*address, socket, wait_timeout)) continue;
    // The Host header leaves out the default port: "localhost" for port 80, "localhost:8080" for
    // 8080.
    const std::string host = endpoint.port == 80 ? endpoint.host : endpoint.host + ":" + port;
    const std::string request = "GET /generate_204 HTTP/1.0\r\nHost: " + host +
                                "\r\nUser-Agent: Orvanta Pallock\r\nConnection: close\r\n\r\n";
    std::string headers;
    // The first connection decides: a failed exchange or an error status returns false without
    // trying the remaining addresses.
    return SendAll(socket, request, wait_timeout) && ReadHeaders(socket, headers, wait_timeout) &&
           SuccessStatusLine(headers);
  }
  return false;
}

}  // namespace opl
