"""The benchmarks' server answers each request in one write, on a socket with
TCP_NODELAY, and keeps the connection open for the next request."""

import http.client
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "lib"))
from localserver import LocalServer  # noqa: E402


class LocalServerTest(unittest.TestCase):
    def setUp(self):
        self.sends = []
        original = socket.socket.sendall, socket.socket.send
        self.addCleanup(self._restore, original)
        sends = self.sends

        def sendall(sock, data, *args):
            # Only the server's side: its sockets are bound to its port.
            if sock.getsockname()[1] == self.port:
                sends.append((len(data), sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY)))
            return original[0](sock, data, *args)

        def send(sock, data, *args):
            if sock.getsockname()[1] == self.port:
                sends.append((len(data), sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY)))
            return original[1](sock, data, *args)

        socket.socket.sendall, socket.socket.send = sendall, send
        self.body = b"<p>" + b"x" * 5000 + b"</p>"
        self.start_server()

    def start_server(self, **options):
        if hasattr(self, "server"):
            self.server.stop()
        body = self.body
        self.server = LocalServer(lambda path: body if path == "/page" else (404, {}, b"none"), **options)
        self.port = self.server.server.server_address[1]

    def _restore(self, original):
        socket.socket.sendall, socket.socket.send = original
        self.server.stop()

    def test_answers_in_one_write_with_nodelay_on_one_connection(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        answers = []
        for path in ("/page", "/missing", "/page"):
            connection.request("GET", path)
            response = connection.getresponse()
            answers.append((response.status, response.read()))
        connection.close()
        self.assertEqual(answers, [(200, self.body), (404, b"none"), (200, self.body)])
        # Three requests on one kept-alive connection: three writes, each a
        # whole answer (head and body), each with Nagle's algorithm off.
        self.assertEqual(len(self.sends), 3, self.sends)
        for (size, nodelay), (_, body) in zip(self.sends, answers):
            self.assertGreater(size, len(body))
            self.assertNotEqual(nodelay, 0)

    def test_served_names_each_request_by_its_connection(self):
        first = http.client.HTTPConnection("127.0.0.1", self.port)
        second = http.client.HTTPConnection("127.0.0.1", self.port)
        for connection, path in ((first, "/page"), (second, "/a"), (first, "/b"), (second, "/page")):
            connection.request("GET", path)
            connection.getresponse().read()
        first.close()
        second.close()
        served = self.server.served()
        self.assertEqual([(number, path) for number, path, _ in served],
                         [(1, "/page"), (2, "/a"), (1, "/b"), (2, "/page")])
        times = [at for _, _, at in served]
        self.assertEqual(times, sorted(times))
        # Each call hands over what came since the last one.
        self.assertEqual(self.server.served(), [])

    def test_delayed_ack_mode_writes_head_and_body_apart_with_nagle_on(self):
        self.start_server(delayed_ack=True)
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("GET", "/page")
        response = connection.getresponse()
        self.assertEqual(response.read(), self.body)
        connection.close()
        self.assertEqual(len(self.sends), 2, self.sends)
        (head, head_nodelay), (body, body_nodelay) = self.sends
        self.assertLess(head, len(self.body))
        self.assertEqual(body, len(self.body))
        self.assertEqual((head_nodelay, body_nodelay), (0, 0))


if __name__ == "__main__":
    unittest.main()
