"""Drops on a page from another program's window: files never arrive (a file
input gets none, so the upload picker stays the only way to a file), links
still do, and what a dropped link opens passes the address check like any
navigation."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from harness import BINARY_DIR, BrowserTestCase, find_windows, geometry, wait_until

WINDOW = {"left": 0.5, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
DRAG_SOURCE = os.path.join(BINARY_DIR, "tests", "drag_source")

# Reports what a drop carried: its files and its address list.
DROP_PAGE = """<body style='margin:0'><input type='file' id='f'
  style='width:100vw;height:50vh;display:block'><div style='height:50vh'>drop here</div><script>
document.getElementById('f').onchange = function() { new Image().src = '/input?' + this.files.length };
document.addEventListener('dragover', function(e) { e.preventDefault() });
document.addEventListener('drop', function(e) {
  if (e.target.id == 'f') return;
  e.preventDefault();
  new Image().src = '/dropped?files=' + e.dataTransfer.files.length + '&uris=' +
    encodeURIComponent(e.dataTransfer.getData('text/uri-list'));
});</script></body>"""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def drag(source, target):
    """Drags with the pointer from the middle of source to the point target."""
    x, y, w, h = geometry(source)
    start = (x + w // 2, y + h // 2)
    xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
    xdotool("mousedown", "1")
    # The drag starts after some motion, and the target learns of it from
    # motion over it: small steps, each one delivered.
    steps = 20
    for i in range(1, steps + 1):
        px = start[0] + (target[0] - start[0]) * i // steps
        py = start[1] + (target[1] - start[1]) * i // steps
        xdotool("mousemove", "--sync", str(px), str(py))
        time.sleep(0.05)
    xdotool("mousemove", str(target[0] + 1), str(target[1] + 1))
    time.sleep(0.3)
    xdotool("mouseup", "1")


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
        process = subprocess.Popen([DRAG_SOURCE, *uris], stdout=subprocess.PIPE)
        self.sources = getattr(self, "sources", []) + [process]
        self.addCleanup(self.stop_sources)
        process.stdout.readline()
        return wait_until(lambda: find_windows("Drag source") or None, 20, "the drag source")[0]

    def stop_sources(self):
        for process in getattr(self, "sources", []):
            process.terminate()
            process.wait(10)
        self.sources = []
        wait_until(lambda: not find_windows("Drag source"), 20, "the drag sources to go")

    def page_point(self, wid, part):
        x, y, w, h = geometry(wid)
        return (x + w // 2, y + h // 4) if part == "input" else (x + w // 2, y + 3 * h // 4)

    def test_dropped_files_never_reach_a_file_input(self):
        browser, wid = self.start()
        file_uri = "file://" + urllib.parse.quote(self.secret)
        source = self.source(file_uri)
        drag(source, self.page_point(wid, "input"))
        browser.wait_for_log("refused dropped files")
        self.assertEqual([r for r in self.server.requests() if r.startswith("/input?")], [])
        self.assertFalse(browser.has_log_starting("blocked URL file:"))
        self.assertTrue(browser.running(), browser.log_text()[-3000:])

    def test_a_dropped_link_passes_the_address_check(self):
        # Dropped where no handler takes it, a link is opened like a navigation.
        browser, wid = self.start("<body style='margin:0;height:100vh'>drop here</body>")
        blocked = "http://127.0.0.1:9/elsewhere"
        drag(self.source(blocked), self.page_point(wid, "page"))
        browser.wait_for_log("blocked URL %s" % blocked)
        self.stop_sources()
        drag(self.source(self.server.url("/linked")), self.page_point(wid, "page"))
        self.server.wait_for_request("/linked")


if __name__ == "__main__":
    unittest.main()
