"""What the pages stored, across the session's end: a crash, a kill or a
power loss keeps it for a start within crashRecoveryMinutes, so the exam finds
its saved answers again; a clean end, a later start or a start with recovery
off keeps nothing of it but local storage, and with keepLocalStorage false not
even that."""

import os
import re
import time
import unittest

from harness import BrowserTestCase, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}

# Saves an answer in IndexedDB and in local storage, then says so; with
# ?quit=1 it then ends the session through the quit address.
STORE = """<body><h1>exam</h1><script>
var open = indexedDB.open('exam', 1);
open.onupgradeneeded = function() { open.result.createObjectStore('answers') };
open.onsuccess = function() {
  var tx = open.result.transaction('answers', 'readwrite');
  tx.objectStore('answers').put('forty-two', 'q1');
  tx.oncomplete = function() {
    localStorage.setItem('answer', 'forty-two');
    document.cookie = 'answer=forty-two; max-age=3600';
    new Image().src = '/stored';
    if (location.search == '?quit=1') setTimeout(function() { location.href = '/quit' }, 1500);
  };
};</script></body>"""

# Reports what it finds of the answers.
CHECK = """<body><h1>check</h1><script>
var cookie = /answer=([^;]*)/.exec(document.cookie);
var open = indexedDB.open('exam', 1);
open.onupgradeneeded = function() { open.result.createObjectStore('answers') };
open.onsuccess = function() {
  open.result.transaction('answers').objectStore('answers').get('q1').onsuccess = function(g) {
    new Image().src = '/found?idb=' + g.target.result + '&ls=' + localStorage.getItem('answer') +
        '&cookie=' + (cookie ? cookie[1] : null);
  };
};</script></body>"""

RECOVERED = re.compile(r"Info: recovered page storage of the session that ended at "
                       r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$")


def holds(folder, part, data):
    """Whether a file below folder whose path contains part holds data."""
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if part in path:
                with open(path, "rb") as f:
                    if data in f.read():
                        return True
    return False


class StorageTest(BrowserTestCase):
    def config(self, start, **extra):
        url = self.server.url(start)
        return dict({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                     "urlWindows": {url: WINDOW}, "quitUrl": self.server.url("/quit")}, **extra)

    def setUp(self):
        super().setUp()
        self.server.page("/store", STORE)
        self.server.page("/check", CHECK)

    def killed_session(self, **extra):
        """A session whose page saved its answers, killed once they are on disk."""
        first = self.browser(self.config("/store", **extra)).start()
        self.server.wait_for_request("/stored")
        # The engine writes local storage a moment after the page does.
        wait_until(lambda: holds(first.cache_dir, "IndexedDB", b"forty-two") and
                   holds(first.cache_dir, "ocalstorage", "forty-two".encode("utf-16-le")), 20,
                   "the answers on disk")
        first.kill()  # SIGKILL: no clean end
        return first

    def next_start(self, first, **extra):
        """The check page's report in a start after first, and that start."""
        before = len(self.reports())
        second = self.browser(self.config("/check", **extra), keep_home=first.dir).start()
        found = wait_until(lambda: self.reports()[before:], 30, "the check page's report")
        second.kill()
        return second, found[0]

    def reports(self):
        return [p for p in self.server.requests() if p.startswith("/found?")]

    def test_a_start_after_a_kill_finds_the_saved_answers(self):
        first = self.killed_session()
        second, found = self.next_start(first)
        self.assertEqual(found, "/found?idb=forty-two&ls=forty-two&cookie=forty-two")
        lines = [line for line in second.log_lines() if RECOVERED.search(line)]
        self.assertEqual(len(lines), 1, second.log_text()[-3000:])
        # The time is the killed session's last sign of life: not after the kill.
        ended = time.mktime(time.strptime(RECOVERED.search(lines[0]).group(1), "%Y-%m-%d %H:%M:%S"))
        self.assertLessEqual(ended, time.time())
        self.assertGreater(ended, time.time() - 120)

    def test_nothing_comes_back_after_the_window_or_with_recovery_off(self):
        for name, extra, age in (("window passed", {}, 31 * 60),
                                 ("short window", {"crashRecoveryMinutes": 1}, 2 * 60),
                                 ("recovery off", {"crashRecoveryMinutes": 0}, 0)):
            with self.subTest(case=name):
                first = self.killed_session(**extra)
                mark = os.path.join(first.cache_dir, "session-running")
                self.assertTrue(os.path.exists(mark))
                seen = time.time() - age
                os.utime(mark, (seen, seen))
                second, found = self.next_start(first, **extra)
                # Local storage stays as after every end (keepLocalStorage).
                self.assertEqual(found, "/found?idb=undefined&ls=forty-two&cookie=null")
                self.assertFalse([line for line in second.log_lines() if RECOVERED.search(line)])
                self.assertTrue(second.find_log("without a clean exit"), second.log_text()[-2000:])

    def test_a_clean_end_hands_nothing_to_the_next_start(self):
        for name, extra, local_storage in (("local storage kept", {}, "forty-two"),
                                           ("keepLocalStorage false", {"keepLocalStorage": False},
                                            "null")):
            with self.subTest(case=name):
                first = self.browser(self.config("/store?quit=1", **extra)).start()
                self.assertEqual(first.wait_exit(30), 0, first.log_text()[-2000:])
                first.wait_for_clean_cache()
                kept = set(os.listdir(first.cache_dir))
                self.assertEqual(kept, {"Local Storage"} if not extra else set())
                second, found = self.next_start(first, **extra)
                self.assertEqual(found, "/found?idb=undefined&ls=%s&cookie=null" % local_storage)
                self.assertFalse([line for line in second.log_lines() if RECOVERED.search(line)])


if __name__ == "__main__":
    unittest.main()
