"""The toolbar against desktop services that are missing, hung or coming and
going: a hung sound server shows the volume as unknown (a greyed icon) while
the toolbar and the page go on answering, and a missing one is logged once per
spell however often the toolbar looks. The toolbar refreshes every 50 ms here
(OPL_TOOLBAR_REFRESH_MS), so a few seconds play minutes of an exam."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402

FAST = {"OPL_TOOLBAR_REFRESH_MS": "50"}
REFUSED = "failed to connect to PulseAudio server: 6"   # nothing listens on the socket
TIMED_OUT = "failed to connect to PulseAudio server: 8"  # it accepts, nobody answers
BACK = "PulseAudio server answers again"


def private_runtime():
    folder = tempfile.mkdtemp(prefix="opl-pulse-")
    os.chmod(folder, 0o700)
    return folder


class SoundServerComingAndGoingTest(unittest.TestCase):
    def test_a_missing_server_is_logged_once_per_spell(self):
        runtime = private_runtime()
        address = "unix:" + os.path.join(runtime, "native")
        with tb.ToolbarRun(env=dict(os.environ, PULSE_SERVER=address, **FAST)) as run:
            # Forty refreshes: more than three minutes of an exam at the normal rhythm.
            run.wait_for_refresh(40)
            self.assertEqual(run.count(re.escape(REFUSED)), 1, run.log_text())
            # A machine without a sound server: a warning, not an error.
            self.assertRegex(run.log_text(), r"Warning: " + re.escape(REFUSED))

            with tb.PulseServer(runtime=runtime):
                back, _ = run.wait_for_match(re.escape(BACK))
                run.wait_for_refresh(20)
            # Gone again: logged again, once.
            run.wait_for_match(re.escape(REFUSED), back)
            run.wait_for_refresh(40)
            self.assertEqual(run.count(re.escape(REFUSED)), 2, run.log_text())
            self.assertEqual(run.count(re.escape(BACK)), 1, run.log_text())
            self.assertEqual(run.count(r"PulseAudio"), 3, run.log_text())
            run.destroy()
            self.assertEqual(run.wait_exit(), 0)


class HungSoundServerTest(unittest.TestCase):
    def setUp(self):
        self.server = tb.PulseServer(volume="40%")
        self.addCleanup(self.server.close)

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.server.env, check=True)

    def test_volume_shows_unknown_while_the_toolbar_goes_on_answering(self):
        env = dict(os.environ, PULSE_SERVER=self.server.address, **FAST)
        with tb.ToolbarRun("--network", "Home,open,connected", env=env) as run:
            run.wait_for_refresh(2)
            state = run.dump()
            button = state.buttons["volume"]
            tb.move_pointer(10, 10)  # no hover highlight on the buttons
            normal = tb.crop(harness.screenshot(), button)
            self.pactl("set-sink-mute", "opl_private", "1")
            silent = tb.wait_screen_change(button, normal)
            self.pactl("set-sink-mute", "opl_private", "0")
            tb.wait_screen_equal(button, normal)

            self.server.stop()
            unknown = tb.wait_screen_change(button, normal)
            self.assertNotEqual(unknown, silent)
            # While the server stays stopped the toolbar still takes clicks:
            # the network list opens and closes, and the clock is there.
            start = len(run.log_lines())
            run.wait_for_refresh(10)
            opened = tb.show_network_list(run)
            self.assertEqual(opened.networks, ["<disconnected>", "Home"])
            tb.click_centre(opened.buttons["network"])
            tb.wait_until(lambda: not run.dump().network_popup_shown, 20, "the list to close")
            self.assertRegex(run.dump().clock, r"^\d\d:\d\d$")
            self.assertEqual(tb.crop(harness.screenshot(), button), unknown)
            # The hang is logged once, not on each of those refreshes.
            self.assertEqual(run.count(re.escape(TIMED_OUT)), 1, run.log_text())
            self.assertGreaterEqual(run.count(r"toolbar refresh took", start), 10)

            self.server.cont()
            run.wait_for_log(BACK)
            tb.wait_screen_equal(button, normal)
            run.destroy()
            self.assertEqual(run.wait_exit(), 0)

    def test_the_page_takes_keys_while_the_server_is_stopped(self):
        """The real program: what the candidate types reaches the page."""
        server = harness.Server()
        self.addCleanup(server.stop)
        server.page("/exam", "<body><input id=answer autofocus><script>"
                    "document.getElementById('answer').addEventListener('keydown', function(e) {"
                    " new Image().src = '/key/' + e.key; });</script></body>")
        url = server.url("/exam")
        browser = harness.Browser({
            "startUrls": [url], "noToolbar": False,
            "allowedUrlRegexps": ["^" + re.escape(server.url("/")) + ".*"],
            "urlWindows": {url: {"left": 0, "top": 0, "width": 0.6, "height": 0.6, "title": "Exam"}}})
        self.addCleanup(browser.cleanup)
        browser.start(env={"PULSE_SERVER": self.server.address, **FAST})
        browser.wait_for_log("started successfully")
        window = harness.wait_until(lambda: (harness.find_windows("Exam") or [None])[0], 30,
                                    "the exam window")
        browser.wait_for_log_starting("toolbar refresh took")
        self.server.stop()
        browser.wait_for_log(TIMED_OUT)
        harness.activate(window)
        x, y, w, h = harness.geometry(window)
        harness.click(x + 40, y + 12)  # into the answer field at the top left
        subprocess.run(["xdotool", "type", "--delay", "60", "exam"], check=True)
        for letter in "exam":
            server.wait_for_request("/key/" + letter)
        self.assertEqual([p for p in server.requests() if p.startswith("/key/")],
                         ["/key/e", "/key/x", "/key/a", "/key/m"])
        self.assertEqual(browser.count(re.escape(TIMED_OUT)), 1, browser.log_text())
        self.assertTrue(browser.running())


if __name__ == "__main__":
    unittest.main()
