"""The benchmarks' web server: HTTP on 127.0.0.1 at a port of its own, served
from a thread, without a log line per request. A page that leaves before its
answer has been written costs nothing but that answer."""

import http.server
import threading


class LocalServer:
    """answer(path) gives what a GET of path returns: the bytes of an HTML page,
    or (status, headers, body) with headers a dict."""

    def __init__(self, answer, http11=False):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if http11 else "HTTP/1.0"

            def do_GET(self):
                reply = answer(self.path)
                status, headers, body = (200, {"Content-Type": "text/html"}, reply) \
                    if isinstance(reply, bytes) else reply
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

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


# An empty answer for the reports pages send back (an image request).
NO_CONTENT = (204, {}, b"")
