"""Drops on a page from another program's window: files never arrive (a file
input gets none, so the upload picker stays the only way to a file), links
still do, and what a dropped link opens passes the address check like any
navigation."""

import itertools
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

from harness import BINARY_DIR, BrowserTestCase, find_windows, geometry, wait_until
from program_run import message_of

WINDOW = {"left": 0.5, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
DRAG_SOURCE = os.path.join(BINARY_DIR, "tests", "drag_source")

# Reports what reached it: each drag's position over it (/over?input or
# /over?page), a file input's files (/input?N), and with a drop elsewhere what
# the drop carried and how often the file input got files since the page
# loaded. The page handles drags in the order they came, so a drop's report
# counts every earlier one.
DROP_PAGE = """<body style='margin:0'><input type='file' id='f'
  style='width:100vw;height:50vh;display:block'><div style='height:50vh'>drop here</div><script>
var inputs = 0;
document.getElementById('f').onchange = function() {
  inputs++;
  new Image().src = '/input?' + this.files.length;
};
document.addEventListener('dragover', function(e) {
  e.preventDefault();
  new Image().src = '/over?' + (e.target.id == 'f' ? 'input' : 'page');
});
document.addEventListener('drop', function(e) {
  if (e.target.id == 'f') return;
  e.preventDefault();
  new Image().src = '/dropped?files=' + e.dataTransfer.files.length + '&inputs=' + inputs +
    '&uris=' + encodeURIComponent(e.dataTransfer.getData('text/uri-list'));
});</script></body>"""


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def refusals(browser):
    return sum(1 for line in browser.log_lines() if message_of(line) == "refused dropped files")


class DragSource:
    """drag_source offering uris, and what it reported of its drags so far."""

    def __init__(self, *uris):
        self.process = subprocess.Popen([DRAG_SOURCE, *uris], stdout=subprocess.PIPE, text=True)
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_until(lambda: self.count("ready"), 20, "the drag source to start")
        self.window = wait_until(lambda: find_windows("Drag source") or None, 20, "the drag source")[0]

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self._lines.append(line.strip())

    def count(self, report):
        with self._lock:
            return self._lines.count(report)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self._reader.join(10)
        self.process.stdout.close()


def drag(source, target, ready):
    """Drags with the pointer from the middle of the source's window to the
    point target, lets go there once ready() holds, and returns when the source
    says that the drag is over."""
    x, y, w, h = geometry(source.window)
    start = (x + w // 2, y + h // 2)
    begun, ended = source.count("begin"), source.count("end")
    xdotool("mousemove", "--sync", *start)
    xdotool("mousedown", "1")
    # The drag starts with motion past a threshold; the pointer goes on to the
    # target and keeps moving by a pixel there until the drag has started and
    # ready() holds: the source sends the target a position on motion, and
    # only once the target has answered the one before.
    steps = 10
    for i in range(1, steps + 1):
        xdotool("mousemove", "--sync", start[0] + (target[0] - start[0]) * i // steps,
                start[1] + (target[1] - start[1]) * i // steps)
    nudges = itertools.cycle([(1, 1), (0, 0)])

    def nudged(condition):
        def check():
            dx, dy = next(nudges)
            xdotool("mousemove", "--sync", target[0] + dx, target[1] + dy)
            return condition()
        return check
    wait_until(nudged(lambda: source.count("begin") > begun), 20, "the drag to start")
    wait_until(nudged(ready), 30, "the drag to be ready for its drop")
    xdotool("mouseup", "1")
    wait_until(lambda: source.count("end") > ended, 20, "the drag to end")


class DropTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="opl-drops-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.secret = os.path.join(folder, "secret.txt")
        with open(self.secret, "w") as f:
            f.write("not for the exam")

    def start(self, page=DROP_PAGE):
        self.server.page("/start", page)
        self.server.page("/linked", "<body>linked</body>")
        url = self.server.url("/start")
        browser = self.browser({"startUrls": [url],
                                "allowedUrls": [url, self.server.url("/linked")],
                                "urlWindows": {url: WINDOW}})
        browser.start()
        browser.wait_for_log("started successfully")
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        return browser, wid

    def source(self, *uris):
        source = DragSource(*uris)
        self.sources = getattr(self, "sources", []) + [source]
        self.addCleanup(self.stop_sources)
        return source

    def stop_sources(self):
        for source in getattr(self, "sources", []):
            source.stop()
        self.sources = []
        wait_until(lambda: not find_windows("Drag source"), 20, "the drag sources to go")

    def page_point(self, wid, part):
        x, y, w, h = geometry(wid)
        return (x + w // 2, y + h // 4) if part == "input" else (x + w // 2, y + 3 * h // 4)

    def drop_link(self, source, wid):
        """Drops source's link on DROP_PAGE outside the file input: the target
        takes it once the source heard so and the page saw it there."""
        accepted, over = source.count("accepted"), self.server.count("/over?page")
        drag(source, self.page_point(wid, "page"),
             lambda: source.count("accepted") > accepted and self.server.count("/over?page") > over)

    def test_dropped_files_never_reach_a_page(self):
        # Many drops, onto the file input and onto the page's own drop handler,
        # each released once the browser has read the drag's addresses.
        browser, wid = self.start()
        files = self.source("file://" + urllib.parse.quote(self.secret))
        drops = 8
        for number in range(1, drops + 1):
            with self.subTest(drop=number):
                part = "input" if number % 2 else "page"
                drag(files, self.page_point(wid, part),
                     lambda: refusals(browser) >= number)
        self.stop_sources()
        # A link dropped after them reports what the page saw of all of them.
        self.drop_link(self.source(self.server.url("/linked")), wid)
        def reports():
            return [urllib.parse.parse_qs(r.split("?", 1)[1], keep_blank_values=True)
                    for r in self.server.requests() if r.startswith("/dropped?")]
        wait_until(lambda: any(r["uris"][0].strip() == self.server.url("/linked") for r in reports()), 20,
                   "the link's drop")
        self.assertEqual([(r["files"], r["inputs"]) for r in reports()], [(["0"], ["0"])])
        self.assertEqual([r for r in self.server.requests() if r.startswith("/input?")], [])
        self.assertFalse(browser.has_log_starting("blocked URL file:"))
        self.assertTrue(browser.running(), browser.log_text()[-3000:])

    def test_a_dropped_link_passes_the_address_check(self):
        # Dropped where no handler takes it, a link is opened like a navigation.
        browser, wid = self.start("<body style='margin:0;height:100vh'>drop here</body>")
        blocked = "http://127.0.0.1:9/elsewhere"
        source = self.source(blocked)
        accepted = source.count("accepted")
        drag(source, self.page_point(wid, "page"), lambda: source.count("accepted") > accepted)
        browser.wait_for_log("blocked URL %s" % blocked)
        self.stop_sources()
        source = self.source(self.server.url("/linked"))
        accepted = source.count("accepted")
        drag(source, self.page_point(wid, "page"), lambda: source.count("accepted") > accepted)
        self.server.wait_for_request("/linked")


if __name__ == "__main__":
    unittest.main()
