"""How a session starts and ends: start-up failures with their statuses and
fatal lines, the quit address, the retry offer, closing the last window, the
cache folder that keeps only the pages' local storage, and one session per
account."""

import json
import os
import re
import subprocess
import time
import unittest

from harness import EXECUTABLE, BrowserTestCase, activate, find_windows, key, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}


class SessionTest(BrowserTestCase):
    def config(self, start="/start", **extra):
        url = self.server.url(start)
        return dict({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                     "urlWindows": {url: WINDOW}, "quitUrl": self.server.url("/quit")}, **extra)

    def assert_clean_end(self, browser, status=0):
        self.assertEqual(browser.wait_exit(30), status)
        self.assertIn("closing gracefully...", browser.log_text())
        self.assertNotIn("Fatal:", browser.log_text())

    # --- start-up failures ---------------------------------------------------

    def test_start_up_failures_end_with_their_status_and_fatal_line(self):
        forbidden = self.server.url("/forbidden")
        cases = [
            ("missing file", None, 6,
             "Fatal: failed to open file ({path}: No such file or directory)"),
            ("bad JSON", "{\"startUrls\": [", 5,
             "Fatal: failed to parse JSON ({path}: [json.exception.parse_error.101]"),
            ("a value of the wrong kind", "{\"startUrls\": 5}", 5,
             "Fatal: failed to parse JSON ({path}: /startUrls: [json.exception.type_error.302] type must be "
             "array, but is number)"),
            ("forbidden start address", '{"startUrls": ["%s"], "allowedUrls": []}' % forbidden, 7,
             "Fatal: inconsistent configuration (failed to create processor: forbidden start URL %s)" % forbidden),
        ]
        # Hostile patterns are refused with their code, never a crash.
        for name, pattern, detail in (
                ("deeply nested pattern", "(" * 22000 + ".*" + ")" * 22000,
                 "(code 12): groups nested more than 200 deep"),
                ("20-digit back-reference", "\\44444444444444444444",
                 "(code 3): a back-reference number has more than 9 digits")):
            cases.append((name, json.dumps({"startUrls": [forbidden], "allowedUrlRegexps": [pattern]}), 7,
                          "Fatal: inconsistent configuration (failed to create processor: forbidden start URL %s)"
                          % forbidden, detail))
        for name, text, status, line, *detail in cases:
            with self.subTest(case=name):
                browser = self.browser()
                if text is None:
                    browser.start(config_path=os.path.join(browser.dir, "missing.json"))
                else:
                    browser.start(config_text=text)
                self.assertEqual(browser.wait_exit(30), status)
                fatal = browser.find_log("Fatal:")
                self.assertEqual(len(fatal), 1, browser.log_text())
                path = os.path.join(browser.dir, "missing.json") if text is None else browser.config_path
                self.assertIn(line.replace("{path}", path), fatal[0])
                self.assertFalse(browser.has_log("started successfully"))
                if detail:
                    self.assertTrue(browser.find_log(re.escape(detail[0]) + "$"), browser.log_text()[-2000:])
                    self.assertFalse(browser.find_log(r" Error: signal "))
        self.assertEqual(self.server.count("/forbidden"), 0)

    # --- quitting ------------------------------------------------------------

    def test_the_quit_address_ends_the_session_as_a_link_and_as_an_image(self):
        for kind, body in (("link", "<a id='q' href='/quit'>finish</a><script>addEventListener('load',"
                                    "function(){setTimeout(function(){document.getElementById('q').click()},300)})"
                                    "</script>"),
                           ("image", "<script>addEventListener('load', function(){setTimeout(function(){"
                                     "var i = new Image(); i.src = '/quit'; document.body.appendChild(i)}, 300)})"
                                     "</script>")):
            with self.subTest(kind=kind):
                self.server.page("/start", "<body><h1>exam</h1>%s</body>" % body)
                browser = self.browser(self.config()).start()
                browser.wait_for_log("started successfully")
                self.assert_clean_end(browser, 0)
                self.assertTrue(browser.has_log("%s URL %s" % ("requested frame" if kind == "link" else
                                                               "requested resource", self.server.url("/quit"))))
                # The end is told apart from a refusal by the line before it.
                lines = browser.log_text().splitlines()
                requested = [i for i, line in enumerate(lines) if line.endswith(" Info: quit address requested")]
                blocked = [i for i, line in enumerate(lines)
                           if line.endswith(" Warning: blocked URL " + self.server.url("/quit"))]
                self.assertEqual(len(requested), 1, browser.log_text())
                self.assertEqual(len(blocked), 1, browser.log_text())
                self.assertLess(requested[0], blocked[0])

    def retry_session(self):
        self.server.page("/start", "<body><h1>a test that never says it has loaded</h1></body>")
        window = dict(WINDOW, loadedTimeout=1500, loadedUrls=[self.server.url("/never")])
        url = self.server.url("/start")
        browser = self.browser(self.config(urlWindows={url: window})).start()
        browser.wait_for_log("offering to retry loading the test", timeout=30)
        dialog = wait_until(lambda: find_windows("Failed to Load the Test"), 15, "the retry dialog")[0]
        activate(dialog)
        return browser, dialog

    def test_retry_dialog_ok_loads_the_page_again(self):
        browser, dialog = self.retry_session()
        self.assertEqual(self.server.count("/start"), 1)
        key("Return", window=None)
        self.server.wait_for_request("/start", times=2)
        wait_until(lambda: not find_windows("Failed to Load the Test") or
                   browser.find_log("offering to retry") and len(browser.find_log("offering to retry")) > 1,
                   15, "the dialog to close")
        self.assertTrue(browser.running())

    def test_retry_dialog_cancel_ends_the_session_with_status_0(self):
        browser, dialog = self.retry_session()
        key("Escape", window=None)
        self.assert_clean_end(browser, 0)
        self.assertTrue(browser.has_log("initiated quit sequence"))
        self.assertEqual(self.server.count("/start"), 1)

    def test_closing_the_last_window_by_hand_ends_the_session(self):
        self.server.page("/start", "<body><h1>exam</h1></body>")
        browser = self.browser(self.config()).start()
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        activate(wid)
        key("alt+F4")
        self.assert_clean_end(browser, 0)
        self.assertTrue(browser.has_log("no web views remain, closing..."))

    # --- the cache folder ----------------------------------------------------

    def test_only_local_storage_survives_and_pages_find_their_data_again(self):
        self.server.page("/start", """<body><script>
            var seen = localStorage.getItem('answer');
            if (seen) {
              new Image().src = '/seen?' + seen;
            } else {
              localStorage.setItem('answer', 'forty-two');
              setTimeout(function() { location.href = '/quit' }, 1500);
            }</script></body>""")
        first = self.browser(self.config()).start()
        self.assert_clean_end(first, 0)
        first.wait_for_clean_cache()
        self.assertEqual(os.listdir(first.cache_dir), ["Local Storage"])
        self.assertEqual(self.server.count("/seen?forty-two"), 0)

        second = self.browser(self.config(), keep_home=first.dir).start()
        self.server.wait_for_request("/seen?forty-two")
        second.kill()


    # --- one session per account ---------------------------------------------

    def test_a_second_start_and_the_commands_leave_a_running_session_alone(self):
        self.server.page("/start", """<body><script>
            var open = indexedDB.open('exam', 1);
            open.onupgradeneeded = function() { open.result.createObjectStore('answers') };
            open.onsuccess = function() {
              var tx = open.result.transaction('answers', 'readwrite');
              tx.objectStore('answers').put('forty-two', 'q1');
              tx.oncomplete = function() { new Image().src = '/stored' };
            };
            setInterval(function() { fetch('/next').then(function(r) { return r.text() })
              .then(function(t) { if (t == 'yes') location.href = '/check' }) }, 200);
            </script></body>""")
        go = {"next": False}
        self.server.route("/next", lambda _: (200, {"Content-Type": "text/plain"},
                                              "yes" if go["next"] else "no"))
        self.server.page("/check", """<body><script>
            indexedDB.open('exam', 1).onsuccess = function(e) {
              e.target.result.transaction('answers').objectStore('answers').get('q1').onsuccess =
                function(g) { new Image().src = '/found?' + g.target.result };
            };</script></body>""")
        first = self.browser(self.config()).start()
        first.wait_for_log("started successfully")
        self.server.wait_for_request("/stored")
        before = files_below(first.cache_dir)
        self.assertTrue(any("IndexedDB" in path for path in before), before)

        second = self.browser(self.config(), keep_home=first.dir).start()
        self.assertEqual(second.wait_exit(30), 16, second.log_text())
        self.assertIn("Fatal: session already running (pid %d)" % first.pid, second.log_text())
        self.assertFalse(second.has_log("started successfully"))
        for args in (["--version"], ["--help"], ["--no-such-option"], [],
                     ["--check", first.config_path]):
            with self.subTest(args=args):
                subprocess.run([EXECUTABLE, *args], env=first.environment(), capture_output=True,
                               timeout=60)
        self.assertTrue(first.running())
        self.assertEqual(before - files_below(first.cache_dir), set())

        # The running session still finds what its page stored.
        go["next"] = True
        self.server.wait_for_request("/found?forty-two")
        first.kill()

    def mount_read_only(self, folder):
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a read-only folder here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)

    def test_the_lock_is_in_one_place_whatever_the_runtime_folder_does(self):
        for case in ("read-only", "set but missing"):
            with self.subTest(case):
                first = self.browser(self.config())
                runtime = os.path.join(first.dir, "runtime-of-" + case.replace(" ", "-"))
                if case == "read-only":
                    self.mount_read_only(runtime)
                first.start(env={"XDG_RUNTIME_DIR": runtime})
                first.wait_for_log("started successfully")
                # Made while the session runs, as the engine or a library may do.
                os.makedirs(runtime, mode=0o700, exist_ok=True)
                second = self.browser(self.config(), keep_home=first.dir)
                second.start(env={"XDG_RUNTIME_DIR": runtime})
                self.assertEqual(second.wait_exit(30), 16, second.log_text())
                self.assertIn("Fatal: session already running (pid %d)" % first.pid, second.log_text())
                self.assertTrue(first.running())
                self.assertTrue(os.path.exists(os.path.join(first.dir, "cache", "orvanta-pallock.lock")))
                self.assertFalse(os.path.exists(os.path.join(runtime, "orvanta-pallock.lock")))
                first.kill()

    def test_a_lock_folder_that_cannot_be_written_is_a_fatal_line_of_its_own(self):
        browser = self.browser(self.config())
        cache = os.path.join(browser.dir, "cache")
        self.mount_read_only(cache)
        browser.start(env={"XDG_RUNTIME_DIR": os.path.join(browser.dir, "no-runtime")})
        self.assertEqual(browser.wait_exit(30), 20, browser.log_text())
        browser.wait_for_match(r" Fatal: the session lock's folder is unusable \(%s: .*\)$" % re.escape(cache))
        self.assertFalse(browser.find_log("session already running"))
        self.assertFalse(browser.has_log("started successfully"))

    def test_a_read_only_home_locks_in_the_runtime_folder(self):
        browser = self.browser(self.config())
        cache = os.path.join(browser.dir, "cache")
        self.mount_read_only(cache)
        browser.start()
        browser.wait_for_log("started successfully")
        self.assertTrue(os.path.exists(os.path.join(browser.dir, "runtime", "orvanta-pallock.lock")))
        second = self.browser(self.config(), keep_home=browser.dir).start()
        self.assertEqual(second.wait_exit(30), 16, second.log_text())

    def test_a_start_right_after_an_end_waits_for_its_clean_up(self):
        self.server.page("/start", "<body><script>setTimeout(function() {"
                         " location.href = '/quit' }, 500)</script></body>")
        first = self.browser(self.config()).start()
        self.assert_clean_end(first, 0)
        # No waiting for the folder: the next start must wait if it has to.
        self.server.page("/start", "<body><h1>next</h1></body>")
        second = self.browser(self.config(), keep_home=first.dir).start()
        second.wait_for_log("started successfully")
        self.assertFalse(second.find_log(r" Fatal: "))
        second.kill()


def files_below(folder):
    """Every file below folder, as paths relative to it."""
    found = set()
    for root, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


if __name__ == "__main__":
    unittest.main()
