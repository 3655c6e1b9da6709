"""The rendering path: the log names the path chosen and why, a page with a
canvas, a CSS animation and a video poster looks the same on the software path
and with accelerated compositing, and on the software path the browser's own
process loads no OpenGL driver while pages keep WebGL."""

import os
import re
import struct
import unittest
import zlib

from harness import Browser, Server, geometry, screenshot, wait_until

# An OpenGL driver's own libraries (Mesa's vendor libraries, DRI drivers, LLVM).
GL_DRIVER = re.compile(r"/(libGLX_mesa|libEGL_mesa|[a-z0-9_]+_dri|libLLVM[-.0-9a-z]*)\.so")
WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
POSTER = (0x30, 0x90, 0x40)


def png(width, height, rgb):
    """A solid-colour PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# No text: glyph edges may be smoothed differently on the two paths. The
# animation stands still half-way (a negative delay, paused), so both paths
# must draw the same frame of it.
PAGE = """<html><head><style>
body { margin: 0; background: #ffffff; }
@keyframes slide { from { transform: translateX(0); } to { transform: translateX(200px); } }
#moving { position: absolute; left: 0; top: 120px; width: 60px; height: 60px; background: #d08020;
          animation: slide 2s linear -1s paused; }
canvas { position: absolute; left: 0; top: 0; }
video { position: absolute; left: 220px; top: 0; width: 160px; height: 90px; }
</style></head><body>
<canvas id="c" width="200" height="100"></canvas>
<div id="moving"></div>
<video poster="/poster.png"></video>
<script>
const g = document.getElementById('c').getContext('2d');
g.fillStyle = '#2040c0'; g.fillRect(0, 0, 200, 100);
g.fillStyle = '#c02040'; g.beginPath(); g.arc(100, 50, 30, 0, 2 * Math.PI); g.fill();
new Image().src = '/webgl?' + !!document.createElement('canvas').getContext('webgl');
</script></body></html>"""

# (x, y) in the window -> the colour each path must show there.
PROBES = {
    (10, 10): (0x20, 0x40, 0xc0),     # canvas background
    (100, 50): (0xc0, 0x20, 0x40),    # canvas circle
    (130, 150): (0xd0, 0x80, 0x20),   # the box, 100 px along its way
    (20, 150): (0xff, 0xff, 0xff),    # where the box started
    (300, 45): POSTER,                # the video's poster
}


class RenderingTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.server.page("/start", PAGE)
        self.server.file("/poster.png", png(160, 90, POSTER), content_type="image/png")
        self.server.page("/webgl?true", "")
        self.renders = 0

    def render(self, switches):
        """The window's top-left 400x200 pixels once the page has painted, and the log."""
        url = self.server.url("/start")
        browser = Browser({"startUrls": [url], "allowedUrls": [url], "urlWindows": {url: WINDOW},
                           "cefArgs": switches})
        self.addCleanup(browser.cleanup)
        browser.start()
        wid = browser.wait_for_frames(1)[0]

        def painted():
            x, y, _, _ = geometry(wid)
            image = screenshot()
            ok = all(image.pixel(x + px, y + py) == colour for (px, py), colour in PROBES.items())
            return (image, x, y) if ok else None
        try:
            image, x, y = wait_until(painted, 30, "the page painted as expected")
            self.server.wait_for_request("/webgl?true", times=self.renders + 1)
        finally:
            lines = [l for l in browser.log_lines() if "rendering:" in l]
        self.renders += 1
        with open("/proc/%d/maps" % browser.pid) as f:
            drivers = sorted({line.split("/")[-1].strip() for line in f if GL_DRIVER.search(line)})
        browser.cleanup()
        pixels = [image.pixel(x + px, y + py) for py in range(200) for px in range(400)]
        return pixels, lines, drivers

    def test_both_paths_draw_the_same_page(self):
        # Each render also waits for the page to report WebGL: pages keep it on
        # both paths, since the web process still has OpenGL.
        software, software_log, software_drivers = self.render({"disable-gpu": ""})
        accelerated, accelerated_log, accelerated_drivers = self.render({"enable-gpu": ""})
        # The software path keeps the OpenGL driver out of the browser's own
        # process; the accelerated one loads it there.
        self.assertEqual(software_drivers, [])
        self.assertNotEqual(accelerated_drivers, [])
        self.assertTrue(software_log[0].endswith("Info: rendering: software, forced by cefArgs disable-gpu"),
                        software_log)
        self.assertTrue(accelerated_log[0].endswith("Info: rendering: accelerated, forced by cefArgs enable-gpu"),
                        accelerated_log)
        # Edges of the circle and the scaled poster may be smoothed a little differently.
        differ = sum(1 for a, b in zip(software, accelerated) if max(abs(p - q) for p, q in zip(a, b)) > 24)
        self.assertLess(differ, len(software) // 100, "%d of %d pixels differ" % (differ, len(software)))

    def test_without_a_switch_the_machine_decides(self):
        url = self.server.url("/start")
        browser = Browser({"startUrls": [url], "allowedUrls": [url], "urlWindows": {url: WINDOW}})
        self.addCleanup(browser.cleanup)
        browser.start()
        _, match = browser.wait_for_match(r"Info: (rendering: .*)$")
        nodes = [n for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []) if n.startswith("renderD")]
        if not nodes and not os.environ.get("LIBGL_ALWAYS_SOFTWARE"):
            self.assertEqual(match.group(1), "rendering: software, no GPU render node in /dev/dri")
        else:
            self.assertRegex(match.group(1), r"^rendering: (software|accelerated), /dev/dri/renderD|LIBGL")


if __name__ == "__main__":
    unittest.main()
