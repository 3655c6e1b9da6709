"""The first visible paint, as the start-up benchmarks measure it: a page of one
colour (with a heading, for the page's own first contentful paint), and an X
client (bench/lib/pixel.c, compiled by the script) that polls one pixel of the
screen every 2 ms until it has that colour."""

import os
import subprocess

from localserver import LocalServer, NO_CONTENT

COLOUR = "4a7bd0"
# The whole page in one colour, a heading for the contentful paint, and the
# page's Paint Timing entry sent back as an image request to /fcp?t=<ms>.
PAGE = ("<html><body style='margin:0;background:#%s'><h1 style='color:#fff'>exam</h1><script>"
        "new PerformanceObserver(function(list) { list.getEntries().forEach(function(e) {"
        " if (e.name == 'first-contentful-paint') new Image().src = '/fcp?t=' + (performance.timeOrigin + e.startTime);"
        "}) }).observe({type: 'paint', buffered: true});</script></body></html>" % COLOUR).encode()


class PaintServer(LocalServer):
    """Serves PAGE at every address and keeps the page's first contentful paint
    (wall-clock seconds) in fcp["t"] when the page reports it."""

    def __init__(self):
        self.fcp = {}
        super().__init__(self._answer)

    def _answer(self, path):
        if path.startswith("/fcp?t="):
            self.fcp["t"] = float(path[7:]) / 1000
            return NO_CONTENT
        return PAGE


class PixelWatch:
    """Watches the screen's pixel at (x, y) for the page's colour, from now on."""

    def __init__(self, pixel, x, y):
        self.process = subprocess.Popen([pixel, str(x), str(y), COLOUR], stdout=subprocess.PIPE, text=True)

    def seen(self):
        return self.process.poll() is not None

    def time(self):
        """The wall-clock time the colour was seen, or None (it is stopped if still watching)."""
        if self.process.poll() is None:
            self.process.kill()
        out = self.process.communicate()[0]
        return float(out) if out.strip() else None


def which(name):
    return next((os.path.join(d, name) for d in os.environ["PATH"].split(":")
                 if os.access(os.path.join(d, name), os.X_OK)), None)

