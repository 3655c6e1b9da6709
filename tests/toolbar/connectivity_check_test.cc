// The connectivity check against a server on 127.0.0.1 that answers each
// connection with a canned reply: which answers count as online, and what
// the request looks like on the wire.
#include "toolbar/connectivity_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace opl {
namespace {

using namespace std::chrono_literals;

// Accepts connections one after the other; reads each request's headers,
// records them, sends the reply (unless silent) and closes.
class CannedServer {
 public:
  // Binds to port 0, so the kernel picks a free port, and getsockname reads back which one. The
  // socket listens before the thread starts, so a client can connect as soon as the constructor
  // returns and waits in the backlog until it is accepted.
  CannedServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    // The order matters: stop_ is set first, then shutdown wakes the thread blocked in accept, and
    // the descriptor is closed only after the join, so its number cannot be reused while Serve
    // still has it.
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }

  uint16_t port() const { return port_; }
  // Takes effect for a connection whose request has not been fully read yet, so tests call it
  // before the check. With silent set, the reply text is not sent.
  void Reply(std::string reply, bool silent = false) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    silent_ = silent;
  }
  std::string LastRequest() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[1024];
      pollfd poller{client, POLLIN, 0};
      // Ends at the blank line, when the client closes, or after two seconds without data. The
      // whole text is searched each time because the blank line may be split between two reads.
      while (request.find("\r\n\r\n") == std::string::npos && poll(&poller, 1, 2000) > 0) {
        const ssize_t count = recv(client, buffer, sizeof(buffer), 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<size_t>(count));
      }
      std::string reply;
      bool silent;
      {
        std::lock_guard lock(mutex_);
        // Stored before the reply goes out, so a test that has seen the answer finds its own
        // request in LastRequest.
        request_ = request;
        reply = reply_;
        silent = silent_;
      }
      if (silent) {
        // Keeps the connection open without a word until the client gives up.
        while (!stop_ && recv(client, buffer, sizeof(buffer), 0) > 0) {
        }
      } else {
        // The client may have hung up already; MSG_NOSIGNAL turns the SIGPIPE that would end the
        // test process into an error return. An empty reply sends nothing and the connection just
        // closes.
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(client);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  // Written by the destructor and read by the server thread without the mutex.
  std::atomic<bool> stop_{false};
  // Guards reply_, silent_ and request_, which the test and the server thread share.
  std::mutex mutex_;
  std::string reply_;
  bool silent_ = false;
  std::string request_;
};

TEST(ConnectivityCheckTest, SuccessAndRedirectAnswersAreOnline) {
  CannedServer server;
  const Endpoint endpoint{"127.0.0.1", server.port()};
  struct Case {
    const char* reply;
    bool online;
  };
  // Codes 100, 200, 204 and 302 count as online, 404 and 500 do not, and a portal's own page is
  // enough. The code must be exactly three digits: 2040 starts like a valid 204 and is refused for
  // the fourth digit.
  const Case cases[] = {
      {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>portal</html>", true},
      {"HTTP/1.1 302 Found\r\nLocation: http://portal.example/\r\n\r\n", true},
      {"HTTP/1.1 100 Continue\r\n\r\n", true},
      {"HTTP/1.1 404 Not Found\r\n\r\n", false},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n", false},
      {"HTTP/1.1 204\r\n\r\n", true},  // a reason phrase is optional
      {"HTTP/1.1 2x4 Odd\r\n\r\n", false},
      {"HTTP/1.1 2040 Long\r\n\r\n", false},
      {"SSH-2.0-OpenSSH\r\n\r\n", false},
      {"HTTP/1.1 204 No Content\r\n", false},  // the headers never end
      {"", false},                             // closed without a word
  };
  for (const Case& c : cases) {
    server.Reply(c.reply);
    EXPECT_EQ(CheckConnectivity(endpoint, 2s), c.online) << c.reply;
  }
}

TEST(ConnectivityCheckTest, SendsAPlainGetOfGenerate204) {
  CannedServer server;
  server.Reply("HTTP/1.1 204 No Content\r\n\r\n");
  // Asserted, since the recorded request means little if the exchange failed.
  ASSERT_TRUE(CheckConnectivity({"127.0.0.1", server.port()}, 2s));
  const std::string request = server.LastRequest();
  // rfind with position 0 can match only at the start, so this tests the prefix, which is the full
  // request line.
  EXPECT_EQ(request.rfind("GET /generate_204 HTTP/1.0\r\n", 0), 0u) << request;
  // The line breaks on both sides make this match a whole header line, port included.
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos)
      << request;
}

TEST(ConnectivityCheckTest, HostNamesResolve) {
  // "localhost" may resolve to ::1 first, where nothing listens; the check
  // goes on to 127.0.0.1.
  CannedServer server;
  server.Reply("HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_TRUE(CheckConnectivity({"localhost", server.port()}, 2s));
}

TEST(ConnectivityCheckTest, NoServerAndSilentServersAreOffline) {
  uint16_t closed_port;
  {
    CannedServer gone;
    // Leaving the block closes the listener, which gives a port number where nothing is expected
    // to listen any more.
    closed_port = gone.port();
  }
  EXPECT_FALSE(CheckConnectivity({"127.0.0.1", closed_port}, 2s));

  CannedServer silent;
  silent.Reply("", /*silent=*/true);
  // The server says nothing, so the check has to run into its own time limit; 200 ms keeps the
  // test short.
  EXPECT_FALSE(CheckConnectivity({"127.0.0.1", silent.port()}, 200ms));

  CannedServer endless;
  // The status line alone would count as online, but 20000 bytes follow without a blank line, so
  // the headers never end. This is the long form of the unfinished reply in the table above.
  endless.Reply("HTTP/1.1 200 OK\r\n" + std::string(20000, 'x'));
  EXPECT_FALSE(CheckConnectivity({"127.0.0.1", endless.port()}, 2s));
}

}  // namespace
}  // namespace opl
