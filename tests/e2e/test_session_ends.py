"""Every end of a session leaves its trace: an end signal at any moment of the
start ends with status 0, a clean cache and the summary last; a display that
goes away under the browser (the X server ended, the browser's connection
killed) ends with the fatal line and status 18."""

import os
import re
import signal
import subprocess
import time
import unittest

from harness import BrowserTestCase, wait_until
from program_run import start_xvfb

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
SUMMARY = re.compile(r"^\S+ \S+ Info: session ended: status (\d+) \(([^)]*)\), ended by (\S+) after ")
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Debug|Info|Warning|Error|Fatal): ")
SIGTERM_BIT = 1 << (signal.SIGTERM - 1)


def catches_sigterm(pid):
    """Whether the process has its own handler for SIGTERM (SigCgt in /proc)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & SIGTERM_BIT != 0
    except FileNotFoundError:
        return False
    return False


class Display:
    """An Xvfb of our own, to end under the browser."""

    def __init__(self):
        self.process, self.name = start_xvfb("1024x768x24")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)


class SessionEndTest(BrowserTestCase):
    def config(self):
        s = self.server
        s.page("/start", "<html><body>exam</body></html>")
        return {"startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1:%d/.*" % s.port],
                "urlWindows": {s.url("/start"): WINDOW}}

    def assert_summary_last(self, browser, status, ending):
        # The browser's own lines; the engine's web processes write theirs to
        # the same stream and may outlive it by a moment.
        lines = [line for line in browser.log_lines() if LOG_LINE.match(line)]
        self.assertTrue(lines, "no log at all")
        summary = SUMMARY.match(lines[-1])
        self.assertIsNotNone(summary, "the last line is not the summary:\n" + "\n".join(lines[-5:]))
        self.assertEqual((int(summary.group(1)), summary.group(3)), (status, ending))
        return summary

    def assert_clean_cache(self, browser):
        if os.path.isdir(browser.cache_dir):
            browser.wait_for_clean_cache()

    def test_sigterm_at_any_moment_of_the_start_ends_with_status_0(self):
        # From the moment the program runs its own code (it catches SIGTERM
        # then), and 50 and 100 ms later, when the toolkit and the engine start.
        for delay in (0.0, 0.05, 0.1):
            with self.subTest(delay=delay):
                browser = self.browser(self.config())
                browser.start()
                wait_until(lambda: catches_sigterm(browser.pid) or browser.process.poll() is not None, 10,
                           "the program to catch SIGTERM")
                if delay:
                    time.sleep(delay)  # the moment of the signal is what this case varies
                os.kill(browser.pid, signal.SIGTERM)
                self.assertEqual(browser.wait_exit(30), 0, browser.log_text())
                self.assertEqual(browser.count(r" Info: received signal SIGTERM, ending the session$"), 1)
                self.assertEqual(browser.count(r" Fatal: "), 0)
                self.assert_summary_last(browser, 0, "signal")
                self.assert_clean_cache(browser)

    def test_sigterm_of_a_running_session_is_its_end_and_the_summary_the_last_line(self):
        browser = self.browser(self.config())
        browser.start()
        browser.wait_for_log("started successfully")
        browser.process.send_signal(signal.SIGTERM)
        self.assertEqual(browser.wait_exit(30), 0, browser.log_text())
        index, _ = browser.wait_for_match(r" Info: received signal SIGTERM, ending the session$")
        quit_index, _ = browser.wait_for_match(r" Info: initiated quit sequence$")
        self.assertLess(index, quit_index)
        self.assert_summary_last(browser, 0, "signal")
        self.assert_clean_cache(browser)

    def test_missing_download_folders_are_made_at_start_for_the_account_alone(self):
        browser = self.browser(self.config())
        downloads = os.path.join(browser.home, "tmpfs-home", "Downloads")
        programs = os.path.join(browser.home, "tmpfs-home", "for-programs")
        browser.config.update(downloadDir=downloads, downloadCmdDir=programs)
        browser.start()
        browser.wait_for_log("started successfully")
        for folder in (downloads, programs):
            with self.subTest(folder=folder):
                self.assertTrue(browser.find_log(r" Info: made the download folder %s$" % re.escape(folder)))
                self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(os.path.dirname(downloads)).st_mode & 0o777, 0o700)

    def test_the_display_going_away_ends_with_status_18(self):
        for how in ("server ended", "connection killed"):
            with self.subTest(how=how):
                display = Display()
                self.addCleanup(display.stop)
                browser = self.browser(self.config())
                browser.start(env={"DISPLAY": display.name})
                browser.wait_for_log("started successfully")
                if how == "server ended":
                    display.process.terminate()
                else:
                    # xkill ends the connection of the client that owns the window.
                    on_display = dict(os.environ, DISPLAY=display.name)

                    def window():
                        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(browser.pid)],
                                             capture_output=True, text=True, env=on_display).stdout.split()
                        return out[0] if out else None
                    subprocess.run(["xkill", "-id", wait_until(window, 20, "the browser's window")],
                                   env=on_display, capture_output=True, timeout=20)
                self.assertEqual(browser.wait_exit(30), 18, browser.log_text())
                fatal = browser.find_log(r" Fatal: lost the connection to the display \(display %s(\.0)?\)$"
                                         % re.escape(display.name))
                self.assertEqual(len(fatal), 1, browser.log_text())
                summary = self.assert_summary_last(browser, 18, "fatal")
                self.assertEqual(summary.group(2), "the connection to the display was lost")
                self.assert_clean_cache(browser)
                display.stop()


if __name__ == "__main__":
    unittest.main()
