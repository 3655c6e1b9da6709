"""Every display but the exam's is covered: on a virtual X server of the test's
own with two RandR monitors side by side (LEFT on the server's output, RIGHT
defined with xrandr --setmonitor), the exam's windows go on one and the other
shows our black window above everything, so that a program's window there
cannot be seen; a display added during the exam is covered, one removed is
given up; the exam goes on the display the configuration names; and the
program kept on top is moved onto the exam's display.

The programs are tests/platform/test_windows_program (a white window)."""

import os
import re
import subprocess
import tempfile
import shutil
import unittest

from harness import BINARY_DIR, Browser, Server, geometry, screenshot, wait_until, window_name
from program_run import start_xvfb
from test_other_programs import Program

PROGRAM = os.path.join(BINARY_DIR, "tests", "platform", "platform_test_windows_program")
WIDTH, HEIGHT = 1920, 1080
HALF = WIDTH // 2
EXAM = {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam", "noTitleBar": True}
BLUE = "#1d4f91"


class VirtualDesktop:
    """Xvfb with openbox, made the display of this test process (and so of the
    programs it starts and the X helpers of the harness) while it runs."""

    def __init__(self):
        self.xvfb, name = start_xvfb("%dx%dx24" % (WIDTH, HEIGHT))
        self.saved = {name: os.environ.get(name) for name in ("DISPLAY", "XAUTHORITY")}
        os.environ["DISPLAY"] = name
        os.environ.pop("XAUTHORITY", None)
        self.openbox = None
        try:
            self.openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            self.wait_for_window_manager()
        except BaseException:
            self.close()
            raise

    def wait_for_window_manager(self):
        wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 20,
                   "the window manager")
        # The window manager names itself early in its start; a window it has
        # mapped shows it is done. A request that reaches it while it starts
        # may wait for its next event, so the root window gets a property
        # change now and then.
        probe_dir = tempfile.mkdtemp(prefix="opl-wm-probe-")
        process = None
        try:
            probe = Program(probe_dir, "probe", "Probe")
            process = subprocess.Popen([PROGRAM, "--only", "main", "--title", "Probe", "--log", probe.log],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            probe.wait_ready()

            def mapped():
                self.run("xprop", "-root", "-f", "_OPL_TEST_NUDGE", "32c", "-set", "_OPL_TEST_NUDGE", "1")
                return "IsViewable" in self.run("xwininfo", "-id", str(probe.window))
            wait_until(mapped, 60, "the window manager to map a window", interval=0.2)
        finally:
            if process is not None:
                process.terminate()
                process.wait(10)
            shutil.rmtree(probe_dir, ignore_errors=True)

    @staticmethod
    def run(*command):
        return subprocess.run(command, capture_output=True, text=True).stdout

    def set_monitor(self, name, x, width, output):
        subprocess.run(["xrandr", "--setmonitor", name, "%d/254x%d/286+%d+0" % (width, HEIGHT, x), output],
                       check=True, capture_output=True)

    def remove_monitor(self, name):
        subprocess.run(["xrandr", "--delmonitor", name], check=True, capture_output=True)

    def two_displays(self):
        self.set_monitor("LEFT", 0, HALF, "screen")
        self.set_monitor("RIGHT", HALF, HALF, "none")
        wait_until(lambda: "Monitors: 2" in self.run("xrandr", "--listmonitors"), 10, "two monitors")

    def close(self):
        for process in (self.openbox, self.xvfb):
            if process is None:
                continue
            process.terminate()
            process.wait(10)
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def colours(area):
    """The colours of a grid of points over the area (x, y, w, h) of the screen."""
    image = screenshot()
    x, y, w, h = area
    return {image.pixel(px, py) for px in range(x + 8, x + w - 8, 24) for py in range(y + 8, y + h - 8, 24)}


class DisplaysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(PROGRAM, os.X_OK):
            raise AssertionError("%s is missing: build the target platform_test_windows_program" % PROGRAM)

    def setUp(self):
        self.desktop = VirtualDesktop()
        self.addCleanup(self.desktop.close)
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.server.page("/exam", "<body style='background:%s'>exam</body>" % BLUE)
        self.dir = tempfile.mkdtemp(prefix="opl-displays-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, window=EXAM, **config):
        url = self.server.url("/exam")
        browser = Browser(dict({"startUrls": [url], "allowedUrls": [url], "kioskMode": True,
                                "urlWindows": {url: window}}, **config))
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("started successfully")
        return browser

    def desktop_program(self, title, place):
        """A program the test itself starts on the desktop, its white window at
        place on the right display, once it is seen there."""
        program = Program(self.dir, title.lower(), title)
        x, y, w, h = place
        process = subprocess.Popen([PROGRAM, "--only", "main", "--title", title, "--geometry",
                                    "%dx%d+%d+%d" % (w, h, x, y), "--log", program.log],
                                   stdout=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.terminate)
        program.wait_ready()
        wait_until(lambda: None not in geometry(program.window) and
                   self.on_the_right(program) == {(255, 255, 255)}, 20, "the program's window to be seen")
        return program

    @staticmethod
    def on_the_right(program):
        """The colours of the program's window where it lies on the right display
        (the window manager may move it when the displays change)."""
        x, y, w, h = geometry(program.window)
        left = max(x, HALF)
        return colours((left, y, x + w - left, h))

    def exam_window(self, browser):
        return wait_until(lambda: next((w for w in browser.frames() if window_name(w) == "Exam"), None), 30,
                          "the exam window")

    def test_the_second_display_is_covered_and_a_program_there_cannot_be_seen(self):
        self.desktop.two_displays()
        program = self.desktop_program("Intruder", (HALF + 240, 300, 480, 400))
        browser = self.start()
        browser.wait_for_log("display 0 'LEFT' 960x1080+0+0: the exam's")
        browser.wait_for_log("display 1 'RIGHT' 960x1080+960+0: covered")
        wait_until(lambda: self.on_the_right(program) == {(0, 0, 0)}, 20, "the program's window to be covered")
        x, y, w, h = geometry(self.exam_window(browser))
        self.assertLessEqual(x + w, HALF)
        wait_until(lambda: colours((0, 200, HALF, 400)) == {(0x1d, 0x4f, 0x91)}, 30,  # below the page's text
                   "the exam's page on the left display")
        # Brought to the front, it stays under the cover.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(program.window)], capture_output=True)
        subprocess.run(["xdotool", "windowraise", str(program.window)], capture_output=True)
        self.desktop.run("xprop", "-root", "_NET_ACTIVE_WINDOW")  # a round trip after the raise
        self.assertEqual(self.on_the_right(program), {(0, 0, 0)})

    def test_a_display_plugged_in_during_the_exam_is_covered_and_one_removed_given_up(self):
        program = self.desktop_program("Intruder", (HALF + 240, 300, 480, 400))
        browser = self.start(window=dict(EXAM, width=0.4))
        browser.wait_for_log("display 0 'screen' 1920x1080+0+0: the exam's")
        self.assertEqual(self.on_the_right(program), {(255, 255, 255)})
        mark = len(browser.log_lines())
        self.desktop.two_displays()
        browser.wait_for_log("the displays changed", start=mark)
        browser.wait_for_log("display 1 'RIGHT' 960x1080+960+0: covered", start=mark)
        wait_until(lambda: self.on_the_right(program) == {(0, 0, 0)}, 20, "the new display to be covered")
        mark = len(browser.log_lines())
        self.desktop.remove_monitor("RIGHT")
        browser.wait_for_log("the displays changed", start=mark)
        wait_until(lambda: self.on_the_right(program) == {(255, 255, 255)}, 20,
                   "the cover of the removed display to go")
        self.assertFalse(browser.find_log(r"covered$", start=mark))

    def test_the_exam_goes_on_the_display_the_configuration_names(self):
        self.desktop.two_displays()
        for choice in ("RIGHT", 1):
            with self.subTest(display=choice):
                browser = self.start(display=choice)
                browser.wait_for_log("display 0 'LEFT' 960x1080+0+0: covered")
                browser.wait_for_log("display 1 'RIGHT' 960x1080+960+0: the exam's")
                x, y, w, h = geometry(self.exam_window(browser))
                self.assertEqual((x, w), (HALF, HALF))
                wait_until(lambda: colours((0, 0, HALF, HEIGHT)) == {(0, 0, 0)}, 20, "the left display covered")
                browser.cleanup()
        browser = self.start(display="HDMI-9")
        browser.wait_for_log("display HDMI-9 is not connected; the exam uses the primary display")
        browser.wait_for_log("display 1 'RIGHT' 960x1080+960+0: covered")

    def test_the_program_kept_on_top_is_moved_onto_the_exams_display(self):
        self.desktop.two_displays()
        folder = os.path.join(self.dir, "programs")
        os.makedirs(folder)
        viewer = Program(folder, "viewer", "Viewer")
        self.addCleanup(viewer.kill)
        self.server.file("/sheet.csv", b"a,b\n", filename="sheet.csv")
        self.server.page("/exam", "<body style='background:%s'><iframe src='/sheet.csv'></iframe></body>" % BLUE)
        browser = self.start(window=dict(EXAM, width=0.5), keepAppOnTop=True, downloadDir=folder,
                             downloadCmdDir=folder, allowedUrlRegexps=[".*127\\.0\\.0\\.1.*"],
                             downloadCmds={"sheet.csv": [PROGRAM, "--only", "main", "--title", "Viewer",
                                                         "--geometry", "400x300+1300+200", "--log", viewer.log,
                                                         "$FILE"]})
        viewer.wait_ready()
        browser.wait_for_log("moved window 'Viewer' onto the exam's display")

        def on_the_exams_display():
            x, y, w, h = geometry(viewer.window)
            return x + w // 2 < HALF and x >= 0
        wait_until(on_the_exams_display, 20, "the viewer on the exam's display")


if __name__ == "__main__":
    unittest.main()
