"""Accessibility as a candidate meets it: the toolbar, its pop-ups and dialogs
read through the accessibility bus (AT-SPI) as a screen reader reads them,
the keyboard alone moving between the page and the toolbar, the pages' zoom,
and the toolbar at a larger desktop text size. Drives tests/toolbar's harness
and the real program on a private accessibility bus (accessibility.py)."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402
from accessibility import AccessibilityBus  # noqa: E402

QUIT = "Quit Orvanta Proctorium"
# Holding a modifier reaches the page as it always did.
MODIFIERS = {"Control", "Shift", "Alt"}


def push_button(name):
    return lambda n: n.role == "push button" and n.name == name


class ToolbarTreeTest(unittest.TestCase):
    """Every control of the toolbar with a name, a role and its state, against
    UPower and NetworkManager played by python3-dbusmock."""

    def setUp(self):
        self.bus = AccessibilityBus()
        self.addCleanup(self.bus.close)
        self.upower = tb.UPowerMock()
        self.addCleanup(self.upower.close)
        template = os.path.join(harness.SOURCE_DIR, "tests", "support", "nm_template.py")
        nm = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", template],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (nm.terminate(), nm.wait(10)))
        tb.wait_until(lambda: "true" in tb.gdbus(
            "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
            "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.NetworkManager"), 20, "NetworkManager")

    def nm(self, method, *args):
        out = tb.gdbus("--dest", "org.freedesktop.NetworkManager", "--object-path", "/org/freedesktop",
                       "--method", "org.freedesktop.DBus.Mock." + method, *args)
        return out.strip().strip("(),").strip("'")

    def test_every_control_is_named_and_tells_its_state(self):
        self.upower.set_battery(state=2, percentage=42)  # discharging
        device = self.nm("AddWiFiDevice", "wlan0", "wlan0", "30")
        self.nm("AddAccessPoint", device, "cafe", "Cafe", "00:11:22:33:44:55", "2", "2437", "54000", "70", "0")
        self.nm("AddAccessPoint", device, "secure", "Secure", "00:11:22:33:44:66", "2", "2437", "54000", "60",
                "256")
        tb.pactl("set-sink-mute", "opl_null", "0")
        tb.pactl("set-sink-volume", "opl_null", "35%")
        with tb.ToolbarRun(env=self.bus.env()) as run:
            pid = run.process.pid
            find = lambda predicate, what: self.bus.wait_for(pid, predicate, what)  # noqa: E731
            find(lambda n: n.role == "image" and n.name == "Battery 42 %, on battery power", "the battery")
            find(lambda n: push_button("WiFi networks")(n) and n.description == "Not connected",
                 "the network button with the network state")
            find(lambda n: push_button("Volume")(n) and n.description == "Volume 35 %", "the volume button")
            find(lambda n: push_button("Quit")(n) and "enabled" in n.states, "the quit button")
            find(lambda n: n.role == "image" and n.name == "Orvanta Pallock", "the logo")
            clock = find(lambda n: n.role == "label" and re.fullmatch(r"\d\d:\d\d", n.name), "the clock")
            self.assertEqual(clock.name, run.dump().clock)
            tree = self.bus.tree(pid)
            self.assertEqual([n.name for n in tree if n.role == "image" and n.name == "Orvanta Pallock"],
                             ["Orvanta Pallock"], "the logo is named once")
            # Every button is named; none is the nameless "push button" of before.
            self.assertEqual([n for n in tree if n.role == "push button" and not n.name], [])

            # The battery follows the peer.
            self.upower.set_battery(state=1, percentage=80)  # charging
            find(lambda n: n.role == "image" and n.name == "Battery 80 %, charging", "the charging battery")

            # The WiFi list: each network with its signal and security.
            # The pointer rests on the pop-up, so it does not hide by itself meanwhile.
            tb.move_pointer(*tb.centre(tb.show_network_list(run).network_popup))
            find(lambda n: n.role == "combo box" and n.name == "WiFi networks", "the WiFi list")
            entries = [n.name for n in self.bus.tree(pid) if n.role == "menu item"]
            self.assertEqual(sorted(entries), ["Cafe, signal 70 %, open", "Disconnected",
                                               "Secure, signal 60 %, secured"])

            # Joining the open one: the state says so (the connectivity check is offline here).
            tb.choose_network(run, "Cafe")
            find(lambda n: n.name == "Cafe, signal 70 %, open, connected", "the joined network's entry")
            find(lambda n: push_button("WiFi networks")(n)
                 and n.description == "Connected to Cafe, no internet access", "the new network state")
            harness.activate(tb.wait_for_dialog("Connection Succeeded"))
            find(lambda n: n.role == "alert" and n.name == "Connection Succeeded" and "showing" in n.states,
                 "the connection result dialog, named by its title")
            find(lambda n: n.role == "label" and n.name == "Connected to 'Cafe'.", "its text")
            tb.press("Return")
            tb.wait_dialog_gone("Connection Succeeded")

            # The volume slider: its name, value and range.
            tb.move_pointer(*tb.centre(tb.show_volume_slider(run).slider_popup))
            slider = find(lambda n: n.role == "slider" and n.name == "Volume", "the volume slider")
            self.assertEqual(slider.value, [35.0, 0.0, 100.0])


class ToolbarKeyboardTest(unittest.TestCase):
    """The toolbar from the keyboard alone: the focus walks its controls, the
    buttons open their pop-ups, Escape comes back, and quitting still asks."""

    def setUp(self):
        self.bus = AccessibilityBus()
        self.addCleanup(self.bus.close)
        tb.pactl("set-sink-mute", "opl_null", "0")
        tb.pactl("set-sink-volume", "opl_null", "50%")

    def focus_is(self, pid, predicate, what):
        return self.bus.wait_focused(pid, predicate, what)

    def test_tab_walks_the_controls_and_pop_ups_open_and_close_from_the_keyboard(self):
        with tb.ToolbarRun("--network", "Cafe,open", "--network", "Home,secured,connected",
                           "--quit-password", "secret", env=self.bus.env()) as run:
            pid = run.process.pid
            state = run.dump()
            tb.move_pointer(10, 10)
            unfocused = tb.crop(harness.screenshot(), state.buttons["network"])
            run.send("focus")
            self.focus_is(pid, push_button("WiFi networks"), "the WiFi button")
            # The focus ring shows where the keyboard is.
            tb.wait_screen_change(state.buttons["network"], unfocused)

            for key, name in (("Tab", "Volume"), ("Tab", "Quit"), ("shift+Tab", "Volume"),
                              ("shift+Tab", "WiFi networks"), ("Right", "Volume")):
                tb.press(key)
                self.focus_is(pid, push_button(name), "%s after %s" % (name, key))

            # Enter opens the slider with the keyboard in it; the arrows turn the volume.
            tb.press("Return")
            self.focus_is(pid, lambda n: n.role == "slider" and n.name == "Volume", "the slider")
            tb.press("Right")
            tb.wait_until(lambda: tb.sink_volume_percent() == 51, 20, "the volume at 51 %")
            self.assertTrue(run.dump().slider_shown)
            tb.press("Escape")
            self.focus_is(pid, push_button("Volume"), "the volume button again")
            self.assertFalse(run.dump().slider_shown)

            # The WiFi list: arrows open it without choosing; Escape twice comes back.
            tb.press("shift+Tab")
            self.focus_is(pid, push_button("WiFi networks"), "the WiFi button")
            tb.press("space")
            # The list's pop-up window has the keyboard (GTK gives the focus to
            # the list's inner button, which the tree folds into the list).
            self.bus.wait_for(pid, lambda n: n.role == "frame" and n.name == "WiFi networks"
                              and "active" in n.states, "the list's pop-up with the keyboard")
            tb.press("Down")
            self.bus.wait_for(pid, lambda n: n.role == "menu" and "showing" in n.states, "the open list")
            tb.press("Escape")
            self.bus.wait_for(pid, lambda n: n.role == "menu" and "showing" not in n.states, "the list closed")
            self.assertEqual(run.dump().selected_network, "Home")  # nothing was chosen
            tb.press("Escape")
            self.focus_is(pid, push_button("WiFi networks"), "the WiFi button again")
            self.assertFalse(run.dump().network_popup_shown)
            self.assertEqual(run.count(r"fake wlan: connect"), 0)

            # Quit still asks for the password; its field is named by its text.
            tb.press("Tab", "Tab")
            self.focus_is(pid, push_button("Quit"), "the quit button")
            tb.press("Return")
            harness.activate(tb.wait_for_dialog(QUIT))
            self.focus_is(pid, lambda n: n.role == "password text"
                          and n.name == "Please enter a password to quit this session.", "the password field")
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT)
            self.assertEqual(run.count(r"quit requested"), 0)


class ProgramTest(unittest.TestCase):
    """The real program: the page's tree with the web-process sandbox on, F6
    between the page and the toolbar, and the keys the page receives."""

    def setUp(self):
        self.bus = AccessibilityBus()
        self.addCleanup(self.bus.close)
        self.server = harness.Server()
        self.addCleanup(self.server.stop)
        self.server.route("/key", lambda _: (204, {}, b""))
        self.server.page("/exam", """<html><head><title>Exam</title></head><body>
            <h1>Physics exam</h1><button id=start>Start the exam</button>
            <script>
              document.addEventListener("keydown", e => fetch("/key?" + e.key + (e.ctrlKey ? "+ctrl" : "")));
              document.getElementById("start").focus();
            </script></body></html>""")

    def start(self, **extra):
        url = self.server.url("/exam")
        config = {"startUrls": [url], "allowedUrls": [url], "noToolbar": False,
                  "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam"}}}
        config.update(extra)
        browser = harness.Browser(config)
        self.addCleanup(browser.cleanup)
        browser.start(base_env=self.bus.env())
        browser.wait_for_log("started successfully")
        return browser

    def keys(self):
        keys = [path.split("?", 1)[1] for path in self.server.requests() if path.startswith("/key?")]
        return [k for k in keys if k.split("+")[0] not in MODIFIERS]

    def test_page_tree_with_the_sandbox_and_f6_between_page_and_toolbar(self):
        browser = self.start()
        if not browser.has_log("web process sandbox enabled"):
            self.skipTest("the web-process sandbox cannot run on this machine")
        pid = browser.process.pid
        self.bus.wait_for(pid, lambda n: n.role == "heading" and n.name == "Physics exam",
                          "the page's heading", timeout=60)
        self.bus.wait_for(pid, push_button("Start the exam"), "the page's button")
        exam = harness.wait_until(lambda: (harness.find_windows("Exam") or [None])[0], 20, "the exam window")
        harness.activate(exam)
        start_focused = lambda n: n.name == "Start the exam" and "focused" in n.states  # noqa: E731
        self.bus.wait_for(pid, start_focused, "the page's button focused")

        harness.key("F6")
        self.bus.wait_focused(pid, push_button("WiFi networks"), "the toolbar")
        harness.key("F6")
        self.bus.wait_for(pid, start_focused, "the page again, its button focused")
        harness.key("ctrl+F6")
        self.bus.wait_focused(pid, push_button("WiFi networks"), "the toolbar with Ctrl+F6")
        # Into the volume pop-up and out: Escape goes back step by step, to the page.
        harness.key("Tab", "Return")
        self.bus.wait_focused(pid, lambda n: n.role == "slider", "the volume slider")
        harness.key("Escape")
        self.bus.wait_focused(pid, push_button("Volume"), "the volume button")
        harness.key("Escape")
        self.bus.wait_for(pid, start_focused, "the page after Escape")

        # None of these keys reached the page; a key of the page's own still does.
        harness.key("a")
        self.server.wait_for_request("/key?a")
        self.assertEqual(self.keys(), ["a"])


class ZoomTest(unittest.TestCase):
    """The page's layout width at the configured zoom and after the zoom keys."""

    def setUp(self):
        self.server = harness.Server()
        self.addCleanup(self.server.stop)
        self.server.route("/report", lambda _: (204, {}, b""))
        self.server.page("/exam", """<html><head><title>Exam</title></head><body><script>
            let n = 0;
            setInterval(() => fetch("/report?w=" + innerWidth + "&n=" + n++), 200);
            document.addEventListener("keydown", e => fetch("/report?key=" + e.key));
            </script></body></html>""")

    def start(self, **extra):
        url = self.server.url("/exam")
        config = {"startUrls": [url], "allowedUrls": [url],
                  "urlWindows": {url: {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam",
                                       "noResize": True}}}
        config.update(extra)
        browser = harness.Browser(config)
        self.addCleanup(browser.cleanup)
        browser.start()
        browser.wait_for_log("started successfully")
        window = harness.wait_until(lambda: (harness.find_windows("Exam") or [None])[0], 20, "the window")
        harness.activate(window)
        return browser, window

    def page_keys(self):
        keys = [p.split("key=", 1)[1] for p in self.server.requests() if "key=" in p]
        return [k for k in keys if k not in MODIFIERS]

    def widths(self):
        return [int(m.group(1)) for p in self.server.requests() if (m := re.match(r"/report\?w=(\d+)", p))]

    def width_after(self, count):
        """The width of the next report after `count` reports."""
        harness.wait_until(lambda: len(self.widths()) > count, 20, "a report of the width")
        return self.widths()[count]

    def press_and_wait(self, keys, zoom, plain):
        """Presses keys; returns once the page reports the layout width of that zoom."""
        harness.key(*keys)
        # The engine rounds the zoomed width either way.
        return harness.wait_until(lambda: abs(self.widths()[-1] - plain / zoom) <= 1 or None, 20,
                                  "the width for zoom %g after %s (last %s)" % (zoom, keys, self.widths()[-3:]))

    def test_keys_zoom_only_when_allowed_and_the_factor_applies_from_the_start(self):
        browser, window = self.start()
        plain = self.width_after(0)
        self.assertEqual(plain, harness.geometry(window)[2])
        # Not allowed: the keys reach the page and the layout stays.
        harness.key("ctrl+plus")
        harness.wait_until(self.page_keys, 20, "the key at the page")
        count = len(self.widths())
        self.assertEqual(self.width_after(count), plain)
        self.assertFalse(browser.has_log_starting("page zoom"))
        browser.cleanup()

        browser, _ = self.start(allowZoom=True)
        self.press_and_wait(["ctrl+plus"], 1.1, plain)
        browser.wait_for_log("page zoom 110%")
        self.press_and_wait(["ctrl+minus", "ctrl+minus"], 0.9, plain)
        self.press_and_wait(["ctrl+0"], 1.0, plain)
        self.assertEqual(len(self.page_keys()), 1, "zoom keys went to the page")
        browser.cleanup()

        self.start(zoomFactor=1.5)
        self.assertLessEqual(abs(self.width_after(len(self.widths())) - plain / 1.5), 1)


class LargerTextTest(unittest.TestCase):
    """The toolbar at a desktop text scaling of 1.5 (Xft.dpi 144), in the
    default and the high-contrast theme: the strip grows, nothing of it is cut
    off. On a display of its own, whose resources no other test sees."""

    def test_strip_grows_with_the_text_and_clips_nothing(self):
        for theme in ("", "HighContrast"):
            with self.subTest(theme=theme or "default"), tb.PrivateDisplay("1920x1080x24") as display:
                subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 144\n", text=True, check=True,
                               env=dict(os.environ, DISPLAY=display.name))
                env = dict(os.environ, GTK_THEME=theme) if theme else None
                with tb.ToolbarRun("--network", "Home,secured,connected", env=env, display=display.name) as run:
                    run.wait_for_refresh()
                    state = tb.wait_until(lambda: (lambda d: d if d.strip[1] + d.strip[3] == 1080 else None)(
                        run.dump()), 20, "the strip at the bottom")
                    self.assertEqual((state.icon, state.strip[3]), (48, 96))  # 32 and 64 at scale 1
                    x, y, w, h = state.strip
                    for name, rect in list(state.buttons.items()) + list(state.bitmaps.items()) + [
                            ("clock", state.clock_area)]:
                        self.assertTrue(rect[0] >= x and rect[1] >= y and rect[0] + rect[2] <= x + w
                                        and rect[1] + rect[3] <= y + h,
                                        "%s at %s outside %s" % (name, rect, state.strip))
                    self.assertGreaterEqual(state.clock_area[3], state.clock_needs[1])
                    self.assertGreaterEqual(state.clock_area[2], state.clock_needs[0])
                    # The clock's dark text lies wholly inside its area: nothing is cut off.
                    picture = os.path.join(harness.BINARY_DIR, "toolbar-text-1.5-%s.png" % (theme or "default"))
                    image = harness.screenshot(picture, display=display.name)
                    cx, cy, cw, ch = state.clock_area
                    dark = [(px, py) for py in range(cy, cy + ch) for px in range(cx, cx + cw)
                            if sum(image.pixel(px, py)) < 200]
                    self.assertTrue(dark, "no text in the clock's area")
                    self.assertGreater(min(p[1] for p in dark), cy, picture)
                    self.assertLess(max(p[1] for p in dark), cy + ch - 1, picture)
                    self.assertGreater(min(p[0] for p in dark), cx, picture)
                    self.assertLess(max(p[0] for p in dark), cx + cw - 1, picture)


if __name__ == "__main__":
    unittest.main()
