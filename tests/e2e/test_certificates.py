"""A server whose certificate the system does not trust: the candidate is told
which host and what is wrong with the certificate, the page is never shown and
nothing offers a way past it. The server is HTTPS on 127.0.0.1 with a
certificate made for the test (for 127.0.0.1, signed by no known authority)."""

import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import tempfile
import threading
import unittest

from harness import Browser, find_windows, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}


class TlsServer:
    def __init__(self, folder):
        self.requests = []
        certificate, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", certificate], check=True, capture_output=True)
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                body = b"<body>exam</body>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class ThreadedServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self._httpd = ThreadedServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self.url = "https://127.0.0.1:%d/exam" % self._httpd.server_address[1]
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()


class CertificateTest(unittest.TestCase):
    def test_an_untrusted_certificate_is_named_to_the_candidate_and_refused(self):
        folder = tempfile.mkdtemp(prefix="opl-tls-")
        self.addCleanup(shutil.rmtree, folder, True)
        server = TlsServer(folder)
        self.addCleanup(server.stop)
        browser = Browser({"startUrls": [server.url], "allowedUrls": [server.url],
                           "urlWindows": {server.url: WINDOW}})
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("refused the certificate of 127.0.0.1: the certificate is not signed by a "
                             "trusted authority")
        browser.wait_for_log("message box: The exam server 127.0.0.1 cannot be reached securely: the "
                             "certificate is not signed by a trusted authority. Please tell the exam supervisor.")
        box = wait_until(lambda: find_windows("Orvanta Browser"), 20, "the notice")
        self.assertEqual(len(box), 1)
        # Nothing accepted the certificate: the page was never requested.
        self.assertEqual(server.requests, [])
        self.assertTrue(browser.running())


if __name__ == "__main__":
    unittest.main()
