"""The web process extension as an exam server sees it: every request of a page
signed with the configuration key when sendConfigKey is on, nothing when it is
off, requests for the quit address cancelled before they leave the machine, and
no exam at all when the signature is asked for but the extension cannot run."""

import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from harness import EXECUTABLE, SOURCE_DIR, Browser, Server, wait_until

HEADER = "X-Orvanta-Pallock-ConfigKeyHash"
WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}

# Every kind of request a page makes: the frame itself, an iframe, a style
# sheet, a script, an image (through a redirect, too), fetch and XMLHttpRequest.
PAGE = """<html><head><link rel="stylesheet" href="/style.css"><script src="/script.js"></script></head>
<body><h1>exam</h1><img src="/image.png"><img src="/moved.png"><iframe src="/frame"></iframe>
<script>
fetch('/fetch?q=1#part');
var x = new XMLHttpRequest(); x.open('GET', '/xhr'); x.send();
</script></body></html>"""
SIGNED_PATHS = ["/start?exam=1", "/style.css", "/script.js", "/image.png", "/moved-target.png",
                "/frame", "/fetch?q=1", "/xhr"]


def header(headers, name):
    for key, value in (headers or {}).items():
        if key.lower() == name.lower():
            return value
    return None


def sandbox_works():
    try:
        return subprocess.run(["bwrap", "--ro-bind", "/", "/", "true"], capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    children = {}
    for line in out.splitlines():
        child, parent, comm = line.split(None, 2)
        children.setdefault(int(parent), []).append((int(child), comm.strip()))
    found, todo = [], [pid]
    while todo:
        for child, comm in children.get(todo.pop(), []):
            found.append((child, comm))
            todo.append(child)
    return found


class ServerVerificationTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        s = self.server
        s.page("/start", PAGE)
        s.page("/style.css", "h1 { color: #2a6f4a }", content_type="text/css")
        s.page("/script.js", "var loaded = true;", content_type="application/javascript")
        s.file("/image.png", b"not really a picture", content_type="image/png")
        s.redirect("/moved.png", "/moved-target.png")
        s.file("/moved-target.png", b"not really a picture", content_type="image/png")
        s.page("/frame", "<body>frame</body>")
        s.page("/fetch", "fetched", content_type="text/plain")
        s.page("/xhr", "xhr", content_type="text/plain")

    def config(self, **extra):
        return dict({"startUrls": [self.server.url("/start?exam=1#intro")], "allowedUrlRegexps": [".*"],
                     "urlRegexpWindows": {".*": WINDOW}, "quitUrl": self.server.url("/quit"),
                     "noToolbar": True}, **extra)

    def run_exam(self, config_text):
        """Starts a session on config_text (the exact bytes of the file) and
        waits until every kind of request has reached the server."""
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        browser.start(config_text=config_text)
        for path in SIGNED_PATHS:
            self.server.wait_for_request(path, timeout=30)
        return browser

    def test_every_request_carries_the_hash_of_its_address_and_the_configuration(self):
        # Two files that mean the same but differ in their bytes have different keys.
        texts = [json.dumps(self.config(sendConfigKey=True), indent=2),
                 json.dumps(self.config(sendConfigKey=True)) + "\n"]
        keys = []
        for text in texts:
            with self.subTest(text=text):
                self.server._requests.clear()
                self.server._headers.clear()
                key = hashlib.sha256(text.encode()).hexdigest()
                keys.append(key)
                browser = self.run_exam(text)
                browser.wait_for_log("config key: %s" % key)
                for path in SIGNED_PATHS:
                    expected = hashlib.sha256((self.server.url(path) + key).encode()).hexdigest()
                    self.assertEqual(header(self.server.headers(path), HEADER), expected, path)
                browser.cleanup()
        self.assertNotEqual(keys[0], keys[1])

    def test_without_the_key_no_request_carries_the_header(self):
        for extra in ({}, {"sendConfigKey": False}):
            with self.subTest(config=extra):
                self.server._headers.clear()
                browser = self.run_exam(json.dumps(self.config(**extra)))
                for path in SIGNED_PATHS:
                    self.assertIsNone(header(self.server.headers(path), HEADER), path)
                self.assertFalse(browser.has_log_starting("config key:"))
                browser.cleanup()

    def test_a_request_for_the_quit_address_never_reaches_the_server_and_ends_the_session(self):
        quit_url = self.server.url("/quit")
        self.server.redirect("/to-quit", "/quit")
        image = "var i = new Image(); i.src = '%s'; document.body.appendChild(i)"
        cases = [
            ("image", image % "/quit"),
            ("fetch", "fetch('/quit')"),
            ("redirected image", image % "/to-quit"),
        ]
        for kind, script in cases:
            for send_key in (False, True):
                with self.subTest(kind=kind, sendConfigKey=send_key):
                    browser = self.quit_session(script, send_key)
                    self.assertEqual(len(browser.find_log("blocked URL %s" % quit_url)), 1, browser.log_text())
                    self.assertFalse(browser.has_log_starting("refused resource URL"))
        self.assertEqual(self.server.count("/quit"), 0)
        # Without the extension the browser cannot cancel it: the session still
        # ends, and the request is let go (whether it reaches the server before
        # the window closes is a race, so only the log line is certain).
        browser = self.quit_session(image % "/quit", False, executable=self.copy_program())
        self.assertTrue(browser.has_log("refused resource URL %s" % quit_url), browser.log_text())
        self.assertFalse(browser.has_log_starting("blocked URL"))

    def quit_session(self, script, send_key, executable=None):
        self.server.page("/start", "<body><h1>exam</h1><script>addEventListener('load', function() {"
                         "setTimeout(function() { %s }, 300) })</script></body>" % script)
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        browser.start(config_text=json.dumps(self.config(sendConfigKey=send_key)), executable=executable)
        self.assertEqual(browser.wait_exit(30), 0, browser.log_text())
        self.assertIn("closing gracefully...", browser.log_text())
        self.assertNotIn("Fatal:", browser.log_text())
        browser.cleanup()
        return browser

    def copy_program(self, library=None):
        """A copy of the program in a folder of its own, with no extension beside
        it, or with `library` as its extension."""
        folder = os.path.join(self.temp_folder(), "bin")
        os.makedirs(folder)
        executable = os.path.join(folder, "orvanta-pallock")
        shutil.copy(EXECUTABLE, executable)
        if library is not None:
            os.makedirs(os.path.join(folder, "web-extensions"))
            with open(os.path.join(folder, "web-extensions", "orvanta-pallock-web-extension.so"), "wb") as f:
                f.write(library)
        return executable

    def temp_folder(self):
        folder = tempfile.mkdtemp(prefix="opl-e2e-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_without_a_working_extension_an_exam_that_asks_for_the_key_does_not_start(self):
        cases = [
            ("missing", None, "not found beside"),
            ("broken", b"\x7fELF but not a library", ""),
        ]
        for name, library, detail in cases:
            with self.subTest(extension=name):
                executable = self.copy_program(library)
                browser = Browser({})
                self.addCleanup(browser.cleanup)
                browser.start(config_text=json.dumps(self.config(sendConfigKey=True)), executable=executable)
                self.assertEqual(browser.wait_exit(60), 3, browser.log_text())
                fatal = browser.find_log("Fatal:")
                self.assertEqual(len(fatal), 1, browser.log_text())
                self.assertIn("Fatal: failed to initialize CEF (web extension not loaded, but sendConfigKey needs it: ",
                              fatal[0])
                self.assertIn(detail, fatal[0])
                self.assertFalse(browser.has_log("started successfully"))
                browser.cleanup()
                # The same program runs an exam that does not ask for the key.
                browser = Browser({})
                self.addCleanup(browser.cleanup)
                browser.start(config_text=json.dumps(self.config()), executable=executable)
                browser.wait_for_log_starting("web extension unavailable")
                self.server.wait_for_request("/start?exam=1", times=self.server.count("/start?exam=1") + 1)
                browser.cleanup()
        self.assertEqual(self.server.count("/start?exam=1"), len(cases))

    def test_the_signing_extension_runs_inside_the_web_process_sandbox(self):
        if not sandbox_works():
            self.skipTest("bubblewrap cannot run on this machine")
        browser = self.run_exam(json.dumps(self.config(sendConfigKey=True)))
        self.assertTrue(browser.has_log("web process sandbox enabled"))
        # The web process runs under bwrap, and its requests arrived signed.
        names = [comm for _, comm in descendants(browser.pid)]
        self.assertIn("bwrap", names, names)
        self.assertIsNotNone(header(self.server.headers("/start?exam=1"), HEADER))

    def test_the_documented_server_check_accepts_the_browser_and_refuses_others(self):
        with open(os.path.join(SOURCE_DIR, "docs", "server-verification.md")) as f:
            doc = f.read()
        script = os.path.join(self.temp_folder(), "check_server.py")
        with open(script, "w") as f:
            f.write(re.search(r"```python\n(.*?)```", doc, re.S).group(1))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        url = "http://127.0.0.1:%d/exam" % port
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        text = json.dumps({"startUrls": [url], "allowedUrls": [url], "urlWindows": {url: WINDOW},
                           "noToolbar": True, "sendConfigKey": True})
        browser.write_config(text)
        server = subprocess.Popen([sys.executable, script, browser.config_path, str(port)],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)

        def plain_client_refused():
            try:
                urllib.request.urlopen(url, timeout=5)
            except urllib.error.HTTPError as error:
                return error.code == 403
            except OSError:
                return False  # not listening yet
            return False
        wait_until(plain_client_refused, 20, "the example server to refuse a plain client")
        self.assertEqual(server.stdout.readline().strip(), "REFUSED " + url)
        browser.start(config_text=text)
        self.assertEqual(server.stdout.readline().strip(), "verified " + url)


if __name__ == "__main__":
    unittest.main()
