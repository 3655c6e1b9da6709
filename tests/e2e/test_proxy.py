"""The pages' way to the network: through the configured proxy (a loopback proxy
of the test, which answers every request itself and logs it), past it for the
hosts it is not meant for, straight to the server with "none" even when the
environment names a proxy, and by default through the environment's proxy or,
when it names none, the desktop's (GSettings).

The exam's host, exam.proxied.test, exists only for the proxy: a page of it
that loads came through the proxy."""

import http.server
import os
import socketserver
import threading
import unittest

from harness import Browser, Server, wait_until

EXAM_HOST = "exam.proxied.test"
WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                   "ALL_PROXY", "NO_PROXY")


class Proxy:
    """An HTTP proxy on 127.0.0.1 that forwards nothing: it logs each request's
    full address and answers it with the page routed for that address, or 404."""

    def __init__(self):
        self._lock = threading.Lock()
        self._requests = []
        self._pages = {}
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with proxy._lock:
                    proxy._requests.append(self.path)
                    page = proxy._pages.get(self.path)
                body = (page or "not found").encode()
                self.send_response(200 if page is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class ThreadedServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._httpd = ThreadedServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self._httpd.server_address[1]
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def page(self, address, html):
        with self._lock:
            self._pages[address] = html

    def requests(self):
        with self._lock:
            return list(self._requests)

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()


def clean_environment():
    return {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}


class ProxyTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.proxy = Proxy()
        self.addCleanup(self.proxy.stop)
        self.exam = "http://%s/exam" % EXAM_HOST
        # The page fetches a picture from the test's own server, then reports
        # that it is done (to the same server), so that a check for what did
        # not pass the proxy waits for a later request.
        self.picture = self.server.url("/picture.png")
        self.done = self.server.url("/done")
        self.proxy.page(self.exam, self.exam_page())

    def exam_page(self):
        return ("<body>exam<img src='%s' onload='done()' onerror='done()'>"
                "<script>function done() { fetch('%s', {mode: 'no-cors'}).catch(function() {}) }"
                "</script></body>" % (self.picture, self.done))

    def start(self, start_url, env=None, **config):
        browser = Browser(dict({"startUrls": [start_url], "allowedUrls": [start_url],
                                "urlWindows": {start_url: WINDOW}}, **config))
        self.addCleanup(browser.cleanup)
        browser.start(base_env=dict(clean_environment(), **(env or {})))
        return browser

    def test_a_configured_proxy_carries_every_request(self):
        browser = self.start(self.exam, proxy={"url": self.proxy.url})
        browser.wait_for_log("proxy: %s" % self.proxy.url)
        wait_until(lambda: self.picture in self.proxy.requests(), 30, "the picture through the proxy")
        wait_until(lambda: self.done in self.proxy.requests(), 30, "the page's report through the proxy")
        self.assertEqual(self.proxy.requests()[0], self.exam)
        self.assertEqual(self.server.requests(), [])

    def test_hosts_the_proxy_is_not_for_are_reached_directly(self):
        browser = self.start(self.exam, proxy={"url": self.proxy.url, "ignoreHosts": ["127.0.0.1"]})
        browser.wait_for_log("proxy: %s, not for 127.0.0.1" % self.proxy.url)
        self.server.wait_for_request("/done", timeout=30)
        self.assertEqual(self.server.requests(), ["/picture.png", "/done"])
        self.assertEqual(self.proxy.requests(), [self.exam])

    def test_none_goes_straight_to_the_server_whatever_the_environment_says(self):
        self.server.page("/exam", self.exam_page())
        browser = self.start(self.server.url("/exam"), env={"http_proxy": self.proxy.url},
                             proxy="none")
        browser.wait_for_log("proxy: none")
        self.server.wait_for_request("/done", timeout=30)
        self.assertEqual(self.server.requests(), ["/exam", "/picture.png", "/done"])
        self.assertEqual(self.proxy.requests(), [])

    def test_by_default_the_environments_proxy_is_used(self):
        browser = self.start(self.exam, env={"http_proxy": self.proxy.url})
        browser.wait_for_log("proxy: the system's settings")
        wait_until(lambda: self.done in self.proxy.requests(), 30, "the page's report through the proxy")
        self.assertEqual(self.proxy.requests(), [self.exam, self.picture, self.done])
        self.assertEqual(self.server.requests(), [])

    def test_by_default_the_desktops_manual_proxy_is_used_when_the_environment_names_none(self):
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        settings = os.path.join(browser.dir, "config", "glib-2.0", "settings")
        os.makedirs(settings)
        port = self.proxy.url.rsplit(":", 1)[1]
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[system/proxy]\nmode='manual'\nignore-hosts=['localhost']\n\n"
                    "[system/proxy/http]\nhost='127.0.0.1'\nport=%s\n" % port)
        browser.config = {"startUrls": [self.exam], "allowedUrls": [self.exam], "urlWindows": {self.exam: WINDOW}}
        browser.start(base_env=dict(clean_environment(), GSETTINGS_BACKEND="keyfile"))
        browser.wait_for_log("proxy: the desktop's settings")
        browser.wait_for_log("proxy: %s, not for localhost" % self.proxy.url)
        wait_until(lambda: self.done in self.proxy.requests(), 30, "the page's report through the proxy")
        self.assertEqual(self.proxy.requests(), [self.exam, self.picture, self.done])


if __name__ == "__main__":
    unittest.main()
