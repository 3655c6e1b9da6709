"""The allow rules in the real engine: what reaches the server, what is refused
and logged, and where pop-ups open."""

import os
import signal
import threading
import unittest

from harness import (Browser, Server, activate, click, frame_geometry, geometry, key, wait_until,
                     web_processes, window_name, work_area, x_clients)

START_PAGE = """<html><body style='background:#e0e8f0'>
<h1>start</h1>
<img src='/other/img.png'>
<script src='/other/script.js'></script>
<iframe src='/frame-ok'></iframe>
<iframe src='/frame-forbidden'></iframe>
<a id='second' href='/second'>second</a>
<script>addEventListener('load', function() {
  setTimeout(function() { document.getElementById('second').click() }, 500)
})</script>
</body></html>"""


class RequestTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        s = self.server
        s.page("/start", START_PAGE)
        s.file("/other/img.png", b"\x89PNG\r\n", content_type="image/png")
        s.page("/other/script.js", "new Image().src = '/other/script-ran';", content_type="text/javascript")
        s.page("/frame-ok", "<p>frame</p>")
        s.page("/frame-forbidden", "<p>must not load</p>")
        s.page("/second", "<a id='bad' href='/link-forbidden'>bad</a>"
                          "<script>document.getElementById('bad').click()</script>")
        s.page("/link-forbidden", "<p>must not load</p>")
        s.redirect("/redirect", "/redirect-target-forbidden")
        s.page("/redirect-target-forbidden", "<p>must not load</p>")
        s.page("/to-redirect", "<script>location.href = '/redirect'</script>")
        allowed = [s.url(p) for p in ("/start", "/frame-ok", "/second", "/redirect", "/to-redirect")]
        self.config = {"startUrls": [s.url("/start"), s.url("/to-redirect")], "allowedUrls": allowed,
                       "urlRegexpWindows": {".*": {"left": 0, "top": 0, "width": 0.5, "height": 0.5}},
                       "quitUrl": s.url("/finish")}

    def test_allowed_pages_load_and_refused_frames_never_reach_the_server(self):
        browser = Browser(self.config)
        self.addCleanup(browser.cleanup)
        browser.start()
        s = self.server
        s.wait_for_request("/frame-ok")
        s.wait_for_request("/other/script-ran")  # the script from another address ran
        s.wait_for_request("/other/img.png")
        # A link to an allowed page is followed; a link from there to a refused one is not.
        browser.wait_for_log("blocked URL %s" % s.url("/frame-forbidden"))
        browser.wait_for_log("blocked URL %s" % s.url("/redirect-target-forbidden"))
        s.wait_for_request("/redirect")
        s.wait_for_request("/second")
        # Each refusal is logged when it is decided, before a request could
        # leave: once all three lines are there, none of them can still arrive.
        browser.wait_for_log("blocked URL %s" % s.url("/link-forbidden"))

        for path in ("/frame-forbidden", "/link-forbidden", "/redirect-target-forbidden"):
            self.assertEqual(s.count(path), 0, path)
        log = browser.log_text()
        # Each request is decided once, frames as frames, the rest as resources.
        for path, kind in (("/start", "frame"), ("/frame-ok", "frame"), ("/second", "frame"),
                           ("/redirect", "frame"), ("/redirect-target-forbidden", "frame"),
                           ("/other/img.png", "resource"), ("/other/script.js", "resource")):
            with self.subTest(path=path):
                self.assertEqual(log.count("requested frame URL %s\n" % s.url(path)) +
                                 log.endswith("requested frame URL %s" % s.url(path)),
                                 1 if kind == "frame" else 0)
                self.assertEqual(log.count("requested resource URL %s\n" % s.url(path)) +
                                 log.endswith("requested resource URL %s" % s.url(path)),
                                 1 if kind == "resource" else 0)
        self.assertIn("Info: requested frame URL %s" % s.url("/frame-ok"), log)
        self.assertIn("Warning: blocked URL %s" % s.url("/frame-forbidden"), log)
        self.assertIn("Debug: requested resource URL %s" % s.url("/other/img.png"), log)
        # Refusals are refusals; only the quit address is announced as such.
        self.assertNotIn("quit address requested", log)
        self.assertTrue(browser.running())


class PopupTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def popup_config(self, popup):
        """The exam at /start and pop-ups under /popup-* routed to a window; only popup allowed."""
        s = self.server
        return {
            "startUrls": [s.url("/start")],
            "allowedUrls": [s.url("/start"), s.url(popup)],
            "urlWindows": {s.url("/start"): {"left": 0, "top": 0, "width": 0.4, "height": 0.4, "title": "Exam"}},
            "urlRegexpWindows": {".*/popup-.*": {"left": 0.5, "top": 0.25, "width": 0.25, "height": 0.5,
                                                 "title": "Popup"}},
        }

    def test_popups_open_only_in_configured_windows(self):
        s = self.server
        s.page("/start", """<body><h1>start</h1><script>
            window.open('/popup-ok');
            window.open('/popup-forbidden');
            window.open('/unrouted');
        </script></body>""")
        s.page("/popup-ok", "<body style='margin:0;background:#208040'>popup</body>")
        s.page("/popup-forbidden", "must not load")
        s.page("/unrouted", "must not load")
        browser = Browser(self.popup_config("/popup-ok"))
        self.addCleanup(browser.cleanup)
        browser.start()
        s.wait_for_request("/popup-ok")
        browser.wait_for_log("failed to open popup window: inconsistent configuration "
                             "(failed to find window for popup URL %s)" % s.url("/unrouted"))
        browser.wait_for_log("blocked URL %s" % s.url("/popup-forbidden"))
        self.assertIn("Error: failed to open popup window:", browser.log_text())
        # All three window.open calls were decided above (the request, the
        # refusal, the error), so no further window is on its way.
        frames = browser.wait_for_frames(3)
        titles = sorted(window_name(w) for w in frames)
        # Exam, the allowed pop-up and the refused one's (empty) window; nothing for the unrouted one.
        self.assertEqual(titles, ["Exam", "Popup", "Popup"])
        area_x, area_y, area_w, area_h = work_area()
        expected = (area_x + int(0.5 * area_w), area_y + int(0.25 * area_h), int(0.25 * area_w), int(0.5 * area_h))
        for wid in frames:
            if window_name(wid) == "Popup":
                wait_until(lambda: all(abs(a - b) <= 2 for a, b in zip(frame_geometry(wid), expected)),
                           10, "pop-up at %s (is %s)" % (expected, frame_geometry(wid)))
        for path in ("/popup-forbidden", "/unrouted"):
            self.assertEqual(s.count(path), 0, path)

    def test_a_popup_whose_page_never_comes_still_gets_its_window(self):
        # A pop-up's window waits for its page before it shows; a server that
        # never answers must not keep it hidden.
        s = self.server
        released = threading.Event()
        self.addCleanup(released.set)

        def never(_):
            released.wait(60)
            return 200, {"Content-Type": "text/html"}, "late"

        s.route("/popup-hangs", never)
        s.page("/start", "<body><script>window.open('/popup-hangs');</script></body>")
        browser = Browser(self.popup_config("/popup-hangs"))
        self.addCleanup(browser.cleanup)
        browser.start()
        s.wait_for_request("/popup-hangs")
        frames = browser.wait_for_frames(2, timeout=20)
        self.assertEqual(sorted(window_name(w) for w in frames), ["Exam", "Popup"])
        self.assertFalse(released.is_set())

    def test_a_flood_of_popups_opens_at_most_max_windows_and_the_exam_goes_on(self):
        s = self.server
        s.page("/start", "<body style='margin:0'><input id='t' style='width:100vw;height:100vh'><script>"
                         "document.getElementById('t').oninput = function() {"
                         " new Image().src = '/typed?' + this.value };"
                         "addEventListener('load', function() {"
                         " for (var i = 0; i < 1000; i++) window.open('/popup-' + i);"
                         " new Image().src = '/opened' })</script></body>")
        for i in range(1000):
            s.page("/popup-%d" % i, "<body>popup</body>")
        config = self.popup_config("/popup-0")
        config["allowedUrlRegexps"] = [".*127\\.0\\.0\\.1.*"]
        config["maxWindows"] = 5
        browser = Browser(config)
        self.addCleanup(browser.cleanup)
        baseline = x_clients()
        browser.start()
        s.wait_for_request("/opened", timeout=60)
        browser.wait_for_frames(5, timeout=60)
        refused = r" Error: failed to open popup window: too many windows \(5\)$"
        wait_until(lambda: browser.count(refused) == 996, 60,
                   "996 refusals (have %d)" % browser.count(refused))
        # The typed keys still reach the exam, and after them nothing more opened.
        exam = [w for w in browser.frames() if window_name(w) == "Exam"][0]
        x, y, w, h = geometry(exam)
        activate(exam)
        click(x + w // 2, y + h // 2)
        mark = len(s.requests())

        def typed():
            return [r for r in s.requests()[mark:] if r.startswith("/typed?")]
        wait_until(lambda: key("a") or typed(), 20, "the exam to take keys", interval=0.5)
        key("z")
        wait_until(lambda: [r for r in typed() if r.endswith("z")], 20, "the key after them")
        self.assertEqual(len(browser.frames()), 5)
        self.assertTrue(browser.running())
        # One X client for the browser and one per web process, and the web
        # processes are shared: far from the display's limit of 256.
        self.assertLessEqual(x_clients() - baseline, 5, "X clients")

        # The shared web process ends: every window reloads (and the exam page
        # floods again), without a process per window.
        for pid in web_processes(browser.process.pid):
            os.kill(pid, signal.SIGKILL)
        browser.wait_for_log("web process ended (crashed), reloading")
        wait_until(lambda: browser.count(refused) >= 2 * 996, 60,
                   "the refusals after the reload (have %d)" % browser.count(refused))
        self.assertTrue(browser.running())
        self.assertEqual(len(browser.frames()), 5)
        self.assertLessEqual(len(web_processes(browser.process.pid)), 2)
        self.assertLessEqual(x_clients() - baseline, 5, "X clients")


if __name__ == "__main__":
    unittest.main()
