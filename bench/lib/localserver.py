"""The benchmarks' web server: HTTP/1.1 with keep-alive on 127.0.0.1 at a port
of its own, served from a thread, without a log line per request. A page that
leaves before its answer has been written costs nothing but that answer.

Each answer leaves in one write on a socket with TCP_NODELAY: written as a
head and a body in two sends, the second waits in Nagle's algorithm for the
client's delayed acknowledgement (about 40 ms a request on Linux), and the
benchmark would time its own server instead of the browser."""

import http.server
import socket
import threading
import time


class LocalServer:
    """answer(path) gives what a GET of path returns: the bytes of an HTML page,
    or (status, headers, body) with headers a dict. delayed_ack=True serves
    the way a naive server does, head and body in two sends with Nagle's
    algorithm on, so that every answer waits for the client's delayed
    acknowledgement: only to reproduce what a page does behind such a server."""

    def __init__(self, answer, delayed_ack=False):
        server = self
        self._lock = threading.Lock()
        self._connections = 0
        self._served = []

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                super().setup()
                if not delayed_ack:
                    self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                with server._lock:
                    server._connections += 1
                    self.number = server._connections

            def do_GET(self):
                with server._lock:
                    server._served.append((self.number, self.path, time.monotonic()))
                reply = NO_CONTENT if self.path == GAP_PATH else answer(self.path)
                status, headers, body = (200, {"Content-Type": "text/html"}, reply) \
                    if isinstance(reply, bytes) else reply
                lines = ["%s %d %s" % (self.protocol_version, status, self.responses.get(status, ("",))[0]),
                         "Server: bench", "Content-Length: %d" % len(body)]
                lines += ["%s: %s" % item for item in headers.items()]
                head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
                if delayed_ack:
                    self.connection.sendall(head)
                    self.connection.sendall(body)
                    return
                # One send for head and body; the request line's own buffer is
                # already flushed, so nothing else goes out for this answer.
                self.connection.sendall(head + body)

            def log_message(self, *args):
                pass

            def handle(self):
                try:
                    super().handle()
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

    def url(self, path):
        return self.base + path

    def stop(self):
        self.server.shutdown()

    def served(self):
        """The requests answered since the last call, oldest first, as
        (connection, path, time.monotonic() of the request): connections are
        numbered from 1 in the order they were accepted, so the paths of one
        number came on one connection."""
        with self._lock:
            served, self._served = self._served, []
        return served

    def request_gap(self, count=200):
        """The server's own time per request on one kept-alive connection, in
        seconds (median of count requests for an empty answer): what every
        figure of a page benchmark carries on top of the browser's work."""
        import http.client
        import statistics
        connection = http.client.HTTPConnection("127.0.0.1", self.server.server_address[1])
        gaps = []
        for _ in range(count):
            start = time.perf_counter()
            connection.request("GET", GAP_PATH)
            connection.getresponse().read()
            gaps.append(time.perf_counter() - start)
        connection.close()
        return statistics.median(gaps)


# The address request_gap asks for; the server answers it itself.
GAP_PATH = "/__request-gap"

# An empty answer for the reports pages send back (an image request).
NO_CONTENT = (204, {}, b"")
