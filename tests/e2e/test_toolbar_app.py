"""The toolbar inside the real program: where the strip sits, that browser
windows stay out of it, that it is built once the first page is on screen, and
quitting from it (confirmation or password) with
exit status 10 and the fatal "application aborted" line."""

import hashlib
import os
import re
import subprocess
import threading
import time
import unittest

from harness import (Browser, Server, activate, find_windows, frame_geometry, geometry, key,
                     screen_size, screenshot, wait_until, window_name, work_area)

QUIT = "Quit Orvanta Proctorium"
BINARY = os.path.join(os.environ.get("OPL_BINARY_DIR", "../../build"), "orvanta-pallock")


class ToolbarInTheProgramTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.server.page("/exam", "<body style='background:#1d4f91'>exam</body>")

    def start(self, **extra):
        url = self.server.url("/exam")
        config = {"startUrls": [url], "allowedUrls": [url], "noToolbar": False,
                  "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam"}}}
        config.update(extra)
        browser = Browser(config)
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("started successfully")
        return browser

    def strip(self, browser):
        """The toolbar: the program's untitled window as wide as the screen."""
        width = screen_size()[0]
        return wait_until(lambda: next((w for w in browser.frames() if window_name(w) == ""
                                        and geometry(w)[2] == width), None), 30, "the toolbar strip")

    def quit_button_centre(self, strip):
        """The quit button is the red one at the right end of the strip."""
        x, y, w, h = geometry(strip)

        def red_pixels():
            image = screenshot()
            points = [(px, py) for px in range(x + w - 160, x + w, 2) for py in range(y, y + h, 2)
                      if (lambda r, g, b: r > 150 and g < 90 and b < 90)(*image.pixel(px, py))]
            return points or None
        points = wait_until(red_pixels, 20, "the red quit button")
        return (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))

    def open_quit_dialog(self, strip):
        cx, cy = self.quit_button_centre(strip)
        subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "1"], check=True)
        dialog = wait_until(lambda: (find_windows(QUIT) or [None])[0], 20, "the quit dialog")
        activate(dialog)
        return dialog

    def assert_aborted(self, browser):
        self.assertEqual(browser.wait_exit(), 10, browser.log_text())
        text = browser.log_text()
        self.assertIn("Info: initiated quit sequence", text)
        self.assertIn("Info: closing gracefully...", text)
        self.assertRegex(text, r"(?m)Fatal: application aborted$")

    def test_the_strip_sits_at_the_bottom_and_windows_stay_above_it(self):
        browser = self.start()
        strip = self.strip(browser)
        ax, ay, aw, ah = work_area()
        self.assertEqual(geometry(strip), (ax, ay + ah - 64, aw, 64))  # 1080 lines: 32-pixel icons
        exam = wait_until(lambda: next((w for w in browser.frames() if window_name(w) == "Exam"), None),
                          30, "the exam window")
        # A window of full height fills the area above the strip, and even a
        # resize far beyond the screen leaves the strip uncovered.
        expected = (ax, ay, aw, ah - 64)
        wait_until(lambda: all(abs(a - b) <= 2 for a, b in zip(frame_geometry(exam), expected)), 10,
                   "the exam window at %s (is %s)" % (expected, frame_geometry(exam)))
        # Made smaller first, so that the large resize shows when it was handled.
        subprocess.run(["xdotool", "windowsize", str(exam), str(aw // 4), str(ah // 4)], check=True)
        wait_until(lambda: frame_geometry(exam)[2] < aw // 2, 20, "the exam window made smaller")
        subprocess.run(["xdotool", "windowsize", str(exam), "5000", "5000"], check=True)
        wait_until(lambda: frame_geometry(exam)[2] > aw // 2, 20, "the exam window resized")
        x, y, w, h = frame_geometry(exam)
        self.assertLessEqual(w, aw)
        self.assertLessEqual(y + h, ay + ah - 64)

    def test_the_toolbar_is_built_once_the_first_page_is_drawn(self):
        # Building the toolbar holds the user-interface thread; done between the
        # page's load and its draw, it kept the page off the screen meanwhile.
        browser = self.start()
        self.strip(browser)
        lines = browser.log_lines()

        def index(phase):
            found = [i for i, line in enumerate(lines) if re.search(r"Debug: phase: %s \(" % phase, line)]
            self.assertTrue(found, "no phase %r in\n%s" % (phase, browser.log_text()))
            return found[0]
        self.assertLess(index("first page loaded"), index("first page drawn"))
        self.assertLess(index("first page drawn"), index("toolbar shown"))
        exam = wait_until(lambda: next((w for w in browser.frames() if window_name(w) == "Exam"), None),
                          30, "the exam window")
        x, y, w, h = frame_geometry(exam)
        wait_until(lambda: screenshot().pixel(x + w // 2, y + h // 2) == (0x1d, 0x4f, 0x91), 20,
                   "the exam page's colour in its window")

    def test_the_toolbar_waits_for_every_start_window_but_two_seconds_at_most(self):
        # The second start window's page stays loading while its body is held
        # back: the toolbar comes when the longest wait ends, 2 s after start.
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.server.route("/slow", lambda _: (200, {"Content-Type": "text/html", "Transfer-Encoding": "chunked"},
                                              ["<body style='background:#1d4f91'>slow", "</body>"], gate))
        exam, slow = self.server.url("/exam"), self.server.url("/slow")
        browser = self.start(startUrls=[exam, slow], allowedUrls=[exam, slow], urlWindows={
            exam: {"left": 0, "top": 0, "width": 0.5, "height": 1, "title": "Exam"},
            slow: {"left": 0.5, "top": 0, "width": 0.5, "height": 1, "title": "Slow"}})
        shown = browser.find_log(r"Debug: phase: toolbar shown \(\+([\d.]+) ms\)")
        self.assertTrue(shown, browser.log_text())
        self.assertTrue(browser.find_log(r"Debug: phase: first page drawn"), browser.log_text())
        self.assertGreaterEqual(float(re.search(r"\+([\d.]+) ms", shown[0]).group(1)), 2000)
        gate.set()

    def test_the_loading_animation_plays_in_the_strip_and_nowhere_else(self):
        url = self.server.url("/exam")
        # The page never asks for its loaded address, so the window stays loading.
        browser = self.start(urlWindows={url: {"left": 0.5, "top": 0.2, "width": 0.4, "height": 0.5,
                                               "title": "Exam", "loadedUrls": [url + "/ready"],
                                               "loadedTimeout": 600000}})
        strip = self.strip(browser)
        x, y, w, h = geometry(strip)
        # The animation sits left of the clock, in the right half of the strip.
        area = (x + w // 2, y, w // 2 - 300, h)

        def crop():
            image = screenshot()
            return [image.pixel(px, py) for py in range(area[1], area[1] + area[3], 2)
                    for px in range(area[0], area[0] + area[2], 2)]
        first = crop()
        wait_until(lambda: crop() != first, 20, "the animation to move")
        # Nothing of it lands outside the strip: the desktop's top-left corner,
        # where an unplaced control would draw, stays bare.
        self.assertEqual(len(screenshot().colours(0, 0, 40, 40, step=1)), 1)

    def test_quit_with_confirmation(self):
        browser = self.start()
        strip = self.strip(browser)
        self.open_quit_dialog(strip)
        key("Escape")
        wait_until(lambda: not find_windows(QUIT), 20, "the dialog to close")
        self.assertTrue(browser.running())
        self.assertFalse(browser.has_log("initiated quit sequence"))

        self.open_quit_dialog(strip)
        key("Return")
        self.assert_aborted(browser)

    def check_quit_password(self, password_hash):
        """A wrong password is refused with a warning and the session goes on;
        the right one ends it as aborted, and neither reaches the log."""
        browser = self.start(quitPasswordHash=password_hash)
        strip = self.strip(browser)
        first = self.open_quit_dialog(strip)
        subprocess.run(["xdotool", "type", "--delay", "30", "exam open"], check=True)
        key("Return")
        browser.wait_for_match(r" Warning: rejected to quit due to bad password$")
        warning = wait_until(lambda: [w for w in find_windows(QUIT) if w != first] or None, 20,
                             "the wrong-password dialog")[0]
        activate(warning)
        key("Return")
        wait_until(lambda: not find_windows(QUIT), 20, "the warning to close")
        self.assertTrue(browser.running())

        # After a wrong password the next one is checked only once a second has
        # passed; Return before that does nothing, so it is pressed until it does.
        self.open_quit_dialog(strip)
        subprocess.run(["xdotool", "type", "--delay", "30", "exam over"], check=True)
        wait_until(lambda: key("Return") or not find_windows(QUIT), 20, "the right password taken",
                   interval=0.5)
        self.assert_aborted(browser)
        self.assertNotIn("exam o", browser.log_text())

    def test_quit_with_password(self):
        self.check_quit_password(hashlib.sha256("exam over".encode()).hexdigest())

    def test_quit_with_a_hash_from_hash_password(self):
        made = subprocess.run([BINARY, "--hash-password"], input="exam over\nexam over\n",
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.check_quit_password(made.stdout.strip())


if __name__ == "__main__":
    unittest.main()
