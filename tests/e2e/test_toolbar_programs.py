"""A permitted program on the toolbar: its button (the configured icon, named
for screen readers by its title) starts the program once, confined like any
program of a download; a second press brings it to the front instead of
starting another; the program ends with the session.

The program is tests/platform/test_windows_program, logging into its folder
(the one it may write to) what happens to it."""

import os
import re
import signal
import subprocess
import unittest

from accessibility import AccessibilityBus
from harness import BINARY_DIR, Browser, Server, click, screenshot, wait_until, window_name
from test_other_programs import Program, active_window, click_at

PROGRAM = os.path.join(BINARY_DIR, "tests", "platform", "platform_test_windows_program")
EXAM = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
MAGENTA = (255, 0, 255)


def magenta_points():
    image = screenshot()
    return [(x, y) for x in range(0, image.width, 2) for y in range(image.height - 200, image.height, 2)
            if image.pixel(x, y) == MAGENTA]


class ToolbarProgramsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(PROGRAM, os.X_OK):
            raise AssertionError("%s is missing: build the target platform_test_windows_program" % PROGRAM)

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.bus = AccessibilityBus()
        self.addCleanup(self.bus.close)

    def test_the_button_starts_the_confined_program_once_raises_it_and_the_session_ends_it(self):
        url = self.server.url("/exam")
        self.server.page("/exam", "<body style='background:#fff'>exam</body>")
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        folder = os.path.join(browser.dir, "programs")
        os.makedirs(folder)
        icon = os.path.join(browser.dir, "calculator.png")
        subprocess.run(["convert", "-size", "32x32", "xc:#ff00ff", icon], check=True)
        calculator = Program(folder, "calculator", "Calculator")
        self.addCleanup(calculator.kill)
        browser.config = {
            "startUrls": [url], "allowedUrls": [url], "urlWindows": {url: EXAM}, "noToolbar": False,
            "downloadCmdDir": folder,
            "toolbarPrograms": [{"title": "Calculator", "icon": icon,
                                 "command": [PROGRAM, "--only", "main", "--title", "Calculator",
                                             "--geometry", "400x300+900+150", "--log", calculator.log]}]}
        browser.start(base_env=self.bus.env())
        browser.wait_for_log("started successfully")
        self.bus.wait_for(browser.pid, lambda n: n.role == "push button" and n.name == "Calculator",
                          "the Calculator button")
        points = wait_until(magenta_points, 20, "the Calculator button's icon")
        button = (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))

        started = re.escape("started '%s' (pid " % PROGRAM)
        click_at(*button)
        calculator.wait_ready()
        line = browser.wait_for_match(started)[1].string
        calculator.id = int(re.search(r"\(pid (\d+)\)", line).group(1))
        self.assertTrue(calculator.alive())
        # Confined: in a process namespace of its own, where it has another number.
        reported = int(next(l.split()[1] for l in calculator.lines() if l.startswith("pid ")))
        self.assertNotEqual(reported, calculator.pid)

        # Back in the exam, the second press brings the running program forward.
        click_at(100, 100)
        wait_until(lambda: active_window() != calculator.window, 20, "the exam to take the focus")
        mark = len(browser.log_lines())
        click_at(*button)
        browser.wait_for_log("brought to top window 'Calculator'", start=mark)
        wait_until(lambda: active_window() == calculator.window, 20, "the Calculator in front")
        self.assertEqual(len(browser.find_log(started)), 1)
        self.assertEqual(sum(1 for l in calculator.lines() if l == "ready"), 1)

        os.kill(browser.pid, signal.SIGTERM)
        self.assertEqual(browser.wait_exit(30), 0)
        wait_until(lambda: calculator.terminated() and not calculator.alive(), 20,
                   "the Calculator to end with the session")


if __name__ == "__main__":
    unittest.main()
