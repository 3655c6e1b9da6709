"""The pages' console messages in the log: errors at the info level, every
message at the debug level, at most a few a minute per window however much a
page logs."""

import re
import unittest

from harness import BrowserTestCase

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
LIMIT = 50  # lines a minute per window


class ConsoleTest(BrowserTestCase):
    def session(self, script, log_level="debug"):
        self.server.page("/start", "<body><h1>exam</h1><script>%s</script></body>" % script)
        self.server.page("/exam.js", "console.error('viewer failed: ' + 'no worker');\n"
                                     "new Image().src = '/logged';\n",
                         content_type="text/javascript")
        self.server.page("/logged", "", content_type="image/gif")
        url = self.server.url("/start")
        browser = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                                "urlWindows": {url: WINDOW}})
        browser.start(log_level=log_level)
        return browser

    def test_an_error_is_logged_once_with_its_place(self):
        for run, (level, logged) in enumerate((("debug", True), ("info", False)), 1):
            with self.subTest(level=level):
                browser = self.session("console.log('just saying');"
                                       "var s = document.createElement('script'); s.src = '/exam.js';"
                                       "document.body.appendChild(s);", log_level=level)
                self.server.wait_for_request("/logged", times=run)
                line = re.escape(" Info: page console error: viewer failed: no worker (%s:1)"
                                 % self.server.url("/exam.js"))
                browser.wait_for_match(line + "$")
                self.assertEqual(len(browser.find_log(line + "$")), 1, browser.log_text()[-3000:])
                # Other levels only when the log shows debug lines.
                self.assertEqual(bool(browser.find_log(r" Debug: page console log: just saying \(")), logged)
                browser.kill()

    def test_a_page_logging_in_a_loop_gives_a_bounded_number_of_lines(self):
        browser = self.session("for (var i = 0; i < 10000; i++) console.error('tick ' + i);"
                               "console.error('last');"
                               "new Image().src = '/done';")
        self.server.wait_for_request("/done")
        browser.wait_for_match(r" Info: page console: more messages suppressed "
                               r"\(at most %d a minute per window\)$" % LIMIT)
        # A later line of the session comes after every console message.
        browser.wait_for_log("requested resource URL %s" % self.server.url("/done"))
        ticks = browser.find_log(r" Info: page console error: tick \d+ \(")
        self.assertEqual(len(ticks), LIMIT, browser.log_text()[-2000:])
        self.assertIn("page console error: tick 0 (", ticks[0])
        self.assertEqual(len(browser.find_log("more messages suppressed")), 1)
        self.assertFalse(browser.has_log_starting("page console error: last"))


if __name__ == "__main__":
    unittest.main()
