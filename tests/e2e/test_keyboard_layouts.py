"""Keyboard layouts: the toolbar's indicator shows the active layout and
switches on a click, follows Alt+Shift, and hides with one layout (the
harness, on layouts the test sets with setxkbmap); the real program with
`keyboardLayouts` sets them, a key reaches the page as the active layout's
character, and the desktop's layouts come back at the end."""

import ctypes
import gettext
import os
import shutil
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402

# Keys by their place (evdev keycodes): the key labelled Y on a US keyboard
# (<AD06>), which types "z" on a German layout, and the left Alt and Shift.
KEY_Y_PLACE = 29
LEFT_ALT, LEFT_SHIFT = 64, 50


def set_layouts(*arguments):
    subprocess.run(["setxkbmap", *arguments], check=True)


def query_layouts():
    out = subprocess.run(["setxkbmap", "-query"], capture_output=True, text=True, check=True).stdout
    values = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
    return {name.strip(): value.strip() for name, value in values.items()}


def press_keycodes(*keycodes):
    """Keys by their place on the keyboard (XTest), whatever the layout makes
    of them: pressed in order, released in reverse. Not xdotool, which locks
    the layout it looks its keys up in and puts the old one back after."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the display")
    try:
        for keycode in keycodes:
            xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
        for keycode in reversed(keycodes):
            xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class LayoutTestCase(unittest.TestCase):
    def setUp(self):
        before = query_layouts()
        self.addCleanup(set_layouts, "-layout", before.get("layout", "us"), "-variant",
                        before.get("variant", ""), "-option", "")


class IndicatorTest(LayoutTestCase):
    def wait_layout(self, run, label, name):
        last = [None]

        def shows():
            last[0] = run.dump()
            return last[0].layout_shown and last[0].layout_label == label and last[0].layout_name == name
        try:
            tb.wait_until(shows, 20, "the indicator on %s" % label)
        except AssertionError as error:
            raise AssertionError("%s: shows %s %r" % (error, last[0].layout_label, last[0].layout_name)) from None
        return last[0]

    def test_shows_switches_on_click_and_follows_the_keys(self):
        set_layouts("-layout", "us,de", "-variant", ",", "-option", "", "-option", "grp:alt_shift_toggle")
        with tb.ToolbarRun() as run:
            state = self.wait_layout(run, "us", "Keyboard layout: English (US)")
            # Between the logo and the clock, inside the strip.
            self.assertLess(state.bitmaps["logo"][0], state.layout[0])
            self.assertLess(state.layout[0] + state.layout[2], state.clock_area[0])
            tb.click_centre(state.layout)
            self.wait_layout(run, "de", "Keyboard layout: German")
            self.assertEqual(query_layouts()["layout"], "us,de")
            # Alt+Shift, wherever the keyboard is, and the indicator follows.
            press_keycodes(LEFT_ALT, LEFT_SHIFT)
            self.wait_layout(run, "us", "Keyboard layout: English (US)")
            tb.click_centre(state.layout)
            self.wait_layout(run, "de", "Keyboard layout: German")
            tb.click_centre(state.layout)
            self.wait_layout(run, "us", "Keyboard layout: English (US)")

    def test_hidden_with_one_layout_and_named_in_the_candidates_language(self):
        set_layouts("-layout", "us", "-option", "")
        with tb.ToolbarRun() as run:
            state = run.dump()
            self.assertFalse(state.layout_shown)
            # A second layout added while the strip is up shows the indicator.
            set_layouts("-layout", "fr,de", "-option", "")
            self.wait_layout(run, "fr", "Keyboard layout: French")
        german = dict(os.environ, LANG="de_DE.UTF-8")
        german.pop("LANGUAGE", None)
        german.pop("LC_ALL", None)
        # The layout's name as the system's catalog of layout names has it in German.
        french = gettext.translation("xkeyboard-config", languages=["de"], fallback=True).gettext("French")
        with tb.ToolbarRun(env=german) as run:
            self.wait_layout(run, "fr", "Tastaturbelegung: " + french)


class ProgramLayoutsTest(LayoutTestCase):
    def setUp(self):
        super().setUp()
        self.server = harness.Server()
        self.addCleanup(self.server.stop)
        self.server.route("/key", lambda _: (204, {}, b""))
        self.server.route("/ready", lambda _: (204, {}, b""))
        self.server.page("/exam", """<html><head><title>Exam</title></head><body>
            <textarea id=answer autofocus></textarea>
            <script>
              document.addEventListener("keydown", e => fetch("/key?" + encodeURIComponent(e.key)));
              document.getElementById("answer").focus();
              fetch("/ready");
            </script></body></html>""")

    def keys(self):
        """The characters the page received (not Alt, Shift or the layout switch)."""
        keys = [urllib.parse.unquote(p.split("?", 1)[1]) for p in self.server.requests()
                if p.startswith("/key?")]
        return [k for k in keys if len(k) == 1]

    def test_layouts_apply_a_key_types_the_layouts_character_and_the_desktops_come_back(self):
        set_layouts("-layout", "us", "-option", "")
        url = self.server.url("/exam")
        browser = harness.Browser({
            "startUrls": [url], "allowedUrls": [url], "keyboardLayouts": ["us", "de"],
            "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam"}}})
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("started successfully")
        browser.wait_for_log("keyboard layouts us,de (Alt+Shift switches)")
        self.assertEqual(query_layouts()["layout"], "us,de")
        self.assertEqual(query_layouts()["options"], "grp:alt_shift_toggle")
        self.server.wait_for_request("/ready")
        harness.activate(harness.wait_until(lambda: (harness.find_windows("Exam") or [None])[0], 20,
                                            "the exam window"))
        press_keycodes(KEY_Y_PLACE)
        harness.wait_until(lambda: self.keys() == ["y"], 20, "y at the page")
        # Alt+Shift, then the same key on the German layout.
        press_keycodes(LEFT_ALT, LEFT_SHIFT)
        press_keycodes(KEY_Y_PLACE)
        harness.wait_until(lambda: len(self.keys()) == 2, 20, "a second key at the page")
        self.assertEqual(self.keys(), ["y", "z"])
        browser.process.terminate()
        browser.wait_exit()
        self.assertEqual(query_layouts()["layout"], "us")
        self.assertNotIn("options", query_layouts())


class InputMethodTest(unittest.TestCase):
    """inputMethod "ibus": the daemon starts without its emoji picker, runs for
    the session and ends with it."""

    def test_the_daemon_runs_for_the_session(self):
        if shutil.which("ibus-daemon") is None:
            self.skipTest("ibus is not installed")
        server = harness.Server()
        self.addCleanup(server.stop)
        server.page("/exam", "<html><head><title>Exam</title></head><body>Exam</body></html>")
        url = server.url("/exam")
        browser = harness.Browser({
            "startUrls": [url], "allowedUrls": [url], "inputMethod": "ibus",
            "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam"}}})
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("started successfully")
        _, found = browser.wait_for_match(r"Info: input method ibus-daemon started \(pid (\d+)\)$")
        pid = int(found.group(1))
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read().decode().split("\0")
        self.assertIn("--emoji-extension=disable", command)
        self.assertIn("--xim", command)
        browser.process.terminate()
        browser.wait_exit()
        harness.wait_until(lambda: not os.path.exists("/proc/%d/cmdline" % pid)
                           or open("/proc/%d/stat" % pid).read().split(") ")[1][0] == "Z",
                           20, "the daemon to end with the session")


if __name__ == "__main__":
    unittest.main()
