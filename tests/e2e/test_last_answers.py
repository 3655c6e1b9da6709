"""The last answers reach the server: a page that sends its answers (an XHR and
a fetch) and then goes to the quit address, with a beacon in its pagehide
handler, gets all three to the server before the session ends, every time; the
quit address itself is never requested."""

import time
import unittest

from harness import BrowserTestCase

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
RUNS = 20
PAGE = """<!doctype html><html><head><title>Exam</title></head><body>exam<script>
addEventListener("pagehide", function () { navigator.sendBeacon("/beacon", "left"); });
setTimeout(function () {
  var xhr = new XMLHttpRequest();
  xhr.open("POST", "/answer-xhr");
  xhr.send("answer=42");
  fetch("/answer-fetch", {method: "POST", body: "answer=43"});
  location.href = "%s";
}, 200);
</script></body></html>"""


class LastAnswersTest(BrowserTestCase):
    def test_answers_and_the_pagehide_beacon_arrive_before_the_end(self):
        s = self.server

        def slow(path):
            time.sleep(0.3)  # an answer still under way when the quit address comes
            return 200, {"Content-Type": "text/plain"}, "stored"
        s.route("/answer-xhr", slow)
        s.route("/answer-fetch", slow)
        s.route("/beacon", lambda path: (204, {}, b""))
        s.page("/start", PAGE % s.url("/quit"))
        config = {"startUrls": [s.url("/start")], "allowedUrls": [s.url("/start")],
                  "urlWindows": {s.url("/start"): WINDOW}, "quitUrl": s.url("/quit")}
        for run in range(1, RUNS + 1):
            with self.subTest(run=run):
                before = {path: s.count(path) for path in ("/start", "/answer-xhr", "/answer-fetch", "/beacon")}
                browser = self.browser(config)
                browser.start()
                self.assertEqual(browser.wait_exit(60), 0, browser.log_text())
                self.assertTrue(browser.has_log("quit address requested"))
                for path in ("/start", "/answer-xhr", "/answer-fetch", "/beacon"):
                    self.assertEqual(s.count(path), before[path] + 1, (path, browser.log_text()))
                self.assertEqual(s.count("/quit"), 0)
                browser.cleanup()


if __name__ == "__main__":
    unittest.main()
