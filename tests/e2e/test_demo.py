"""The bundled demo: it starts on the virtual display, saves its screenshot,
refuses its forbidden link and ends through its finish link or on Ctrl+C."""

import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import EXECUTABLE, SOURCE_DIR, find_windows, frame_geometry, key, activate, wait_until


class DemoTest(unittest.TestCase):
    def test_demo_starts_shows_its_windows_and_saves_a_screenshot(self):
        folder = tempfile.mkdtemp(prefix="opl-demo-test-")
        shot = os.path.join(folder, "demo.png")
        env = dict(os.environ, HOME=folder, XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
        demo = subprocess.Popen([os.path.join(SOURCE_DIR, "examples", "demo", "run-demo"), EXECUTABLE,
                                 "--screenshot", shot], env=env, stderr=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, text=True, start_new_session=True)
        self.addCleanup(lambda: os.killpg(demo.pid, signal.SIGKILL) if demo.poll() is None else None)
        lines = []
        threading.Thread(target=lambda: lines.extend(demo.stderr), daemon=True).start()
        wait_until(lambda: any("saved a screenshot of the demo to " + shot in l for l in lines), 60,
                   "the screenshot")
        self.assertGreater(os.path.getsize(shot), 10000)
        exam = wait_until(lambda: find_windows("Demo exam"), 10, "the exam window")
        wait_until(lambda: find_windows("Formula sheet"), 10, "the formula sheet")
        self.assertTrue(any("started successfully" in l for l in lines))

        # The keyboard reaches the links in page order: page two, example.com, ...
        activate(exam[0])
        key("Tab", "Tab", "Return")
        wait_until(lambda: any("blocked URL https://www.example.com/" in l for l in lines), 20,
                   "the refused link")
        # ... the formula sheet button, the download, the slow page, "Finish exam".
        key("Tab", "Tab", "Tab", "Tab", "Return")
        self.assertEqual(demo.wait(30), 0)
        self.assertTrue(any("closing gracefully..." in l for l in lines))
        self.assertFalse(find_windows("Demo exam"))

    def test_ctrl_c_ends_the_demo(self):
        folder = tempfile.mkdtemp(prefix="opl-demo-test-")
        env = dict(os.environ, HOME=folder, XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
        demo = subprocess.Popen([os.path.join(SOURCE_DIR, "examples", "demo", "run-demo"), EXECUTABLE],
                                env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
                                start_new_session=True)
        self.addCleanup(lambda: os.killpg(demo.pid, signal.SIGKILL) if demo.poll() is None else None)
        lines = []
        threading.Thread(target=lambda: lines.extend(demo.stderr), daemon=True).start()
        wait_until(lambda: find_windows("Demo exam"), 60, "the exam window")
        os.killpg(demo.pid, signal.SIGINT)
        demo.wait(30)
        wait_until(lambda: not find_windows("Demo exam"), 10, "the windows to go")


if __name__ == "__main__":
    unittest.main()
