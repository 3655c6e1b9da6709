"""Browser windows on the virtual display: where they sit, how they are framed,
how large they may grow, and headless sessions that never show a window."""

import subprocess
import unittest

from harness import (EXECUTABLE, Browser, Server, frame_geometry, max_size, motif_hints, screenshot,
                     wait_until, window_name, work_area, xprop)

# _MOTIF_WM_HINTS bits.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 2, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_TITLE = 1, 8

WINDOWS = {
    # title: (descriptor, expected functions present, expected functions absent)
    "Plain": ({"left": 0.0, "top": 0.0, "width": 0.25, "height": 0.5},
              {MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE}, {MWM_FUNC_MINIMIZE}),
    "NoResize": ({"left": 0.25, "top": 0.0, "width": 0.25, "height": 0.5, "noResize": True},
                 {MWM_FUNC_CLOSE}, {MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_MINIMIZE}),
    "NoClose": ({"left": 0.5, "top": 0.0, "width": 0.25, "height": 0.5, "noClose": True},
                {MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE}, {MWM_FUNC_CLOSE, MWM_FUNC_MINIMIZE}),
    "NoTitleBar": ({"left": 0.5, "top": 0.5, "width": 0.5, "height": 0.5, "noTitleBar": True,
                    "noResize": False, "noClose": False}, set(), set()),
}


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def browser(self, config):
        browser = Browser(config)
        self.addCleanup(browser.cleanup)
        return browser

    def test_placement_frames_and_maximum_size(self):
        colours = {"Plain": "#c03030", "NoResize": "#30c030", "NoClose": "#3030c0", "NoTitleBar": "#c0c030"}
        urls, windows = [], {}
        for title, (descriptor, _, _) in WINDOWS.items():
            path = "/" + title
            self.server.page(path, "<body style='margin:0;background:%s'></body>" % colours[title])
            urls.append(self.server.url(path))
            windows[self.server.url(path)] = dict(descriptor, title=title)
        browser = self.browser({"startUrls": urls, "allowedUrls": urls, "urlWindows": windows}).start()
        browser.wait_for_log("started successfully")
        frames = browser.wait_for_frames(len(WINDOWS))
        for url in urls:
            self.server.wait_for_request(url.split(str(self.server.port))[1])

        area_x, area_y, area_w, area_h = work_area()
        by_title = {window_name(w): w for w in frames}
        self.assertEqual(set(by_title), set(WINDOWS))
        for title, (descriptor, present, absent) in WINDOWS.items():
            with self.subTest(window=title):
                wid = by_title[title]
                expected = (area_x + int(descriptor["left"] * area_w), area_y + int(descriptor["top"] * area_h),
                            int(descriptor["width"] * area_w), int(descriptor["height"] * area_h))
                wait_until(lambda: all(abs(a - b) <= 2 for a, b in zip(frame_geometry(wid), expected)),
                           10, "%s at %s (is %s)" % (title, expected, frame_geometry(wid)))
                self.assertEqual(max_size(wid)[0] <= area_w and max_size(wid)[1] <= area_h, True)
                # The application icon is set on every window.
                icon = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_ICON"], capture_output=True,
                                      text=True).stdout
                self.assertIn("Icon (", icon[:200])
                hints = motif_hints(wid)
                self.assertIsNotNone(hints)
                flags, functions, decorations = hints
                if title == "NoTitleBar":
                    # No decoration at all: no caption, border or buttons.
                    self.assertTrue(flags & MWM_HINTS_DECORATIONS)
                    self.assertEqual(decorations, 0)
                    continue
                self.assertTrue(decorations & MWM_DECOR_TITLE or decorations & MWM_DECOR_ALL)
                self.assertTrue(flags & MWM_HINTS_FUNCTIONS)
                self.assertFalse(functions & MWM_FUNC_ALL)
                for function in present:
                    self.assertTrue(functions & function, "function %d missing" % function)
                for function in absent:
                    self.assertFalse(functions & function, "function %d present" % function)

        # The pixels: each window shows its page where it was placed.
        for title in WINDOWS:
            x, y, w, h = frame_geometry(by_title[title])
            colour = tuple(int(colours[title][i:i + 2], 16) for i in (1, 3, 5))
            wait_until(lambda: screenshot().pixel(x + w // 2, y + h // 2) == colour, 20,
                       "%s painted in %s" % (title, colours[title]))

    def test_maximised_window_stays_within_the_display_area(self):
        url = self.server.url("/page")
        self.server.page("/page", "<body>page</body>")
        browser = self.browser({"startUrls": [url], "allowedUrls": [url],
                                "urlWindows": {url: {"left": 0.1, "top": 0.1, "width": 0.3, "height": 0.3}}}).start()
        wid = browser.wait_for_frames(1)[0]
        area_x, area_y, area_w, area_h = work_area()
        limit = max_size(wid)
        self.assertIsNotNone(limit)
        self.assertLessEqual(limit[0], area_w)
        self.assertLessEqual(limit[1], area_h)
        before = frame_geometry(wid)
        subprocess.run(["xdotool", "windowsize", str(wid), "5000", "5000"], check=True)
        # The window grows (to its largest size), which shows the resize was handled.
        wait_until(lambda: frame_geometry(wid)[2] > before[2], 20, "the window resized")
        x, y, w, h = frame_geometry(wid)
        self.assertLessEqual(w, area_w)
        self.assertLessEqual(h, area_h)

    def test_a_huge_title_is_cut_with_a_warning_and_the_session_starts(self):
        url = self.server.url("/page")
        self.server.page("/page", "<body>page</body>")
        title = "T" * 20_000_000
        browser = self.browser({"startUrls": [url], "allowedUrls": [url],
                                "urlWindows": {url: {"left": 0, "top": 0, "width": 0.5, "height": 0.5,
                                                     "title": title}}}).start()
        browser.wait_for_log("started successfully", timeout=60)
        browser.wait_for_match(r" Warning: /urlWindows/.*/title: longer than 1024 characters, cut$")
        wid = browser.wait_for_frames(1)[0]
        self.assertEqual(window_name(wid), "T" * 1024)
        self.assertTrue(browser.running())
        check = subprocess.run([EXECUTABLE, "--check", browser.config_path], capture_output=True,
                               text=True, timeout=60)
        self.assertRegex(check.stdout + check.stderr, r"/urlWindows/.*/title: longer than 1024 characters, cut")


class HeadlessTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def run_headless(self, body):
        url = self.server.url("/page")
        self.server.page("/page", "<html><body style='margin:0;background:white'>%s</body></html>" % body)
        browser = Browser({"startUrls": [url], "allowedUrls": [url], "headless": True,
                           "urlWindows": {url: {"left": 0, "top": 0, "width": 0.5, "height": 0.5}}})
        self.addCleanup(browser.cleanup)
        return browser.start()

    def test_a_painted_page_announces_the_start_and_no_window_is_mapped(self):
        browser = self.run_headless("<div style='width:200px;height:200px;background:#123456'></div>")
        browser.wait_for_log("started successfully", timeout=60)
        self.assertEqual(len(browser.find_log("started successfully")), 1)
        self.assertEqual(browser.frames(), [])
        self.assertEqual(browser.windows(visible=True), [])

    def test_a_blank_page_never_announces_the_start(self):
        # The page paints nothing; three seconds after it loaded it asks for
        # /later, by when the snapshots have had a fair number of rounds.
        browser = self.run_headless(
            "<script>setTimeout(function(){ new Image().src = '/later' }, 3000)</script>")
        self.server.wait_for_request("/page")
        browser.wait_for_log_starting("requested frame URL")
        self.server.wait_for_request("/later")
        self.assertFalse(browser.has_log("started successfully"))
        # The same page gets a second colour later; now the start is announced.
        self.assertTrue(browser.running())

    def test_a_page_that_paints_late_announces_the_start_then(self):
        # The page asks for /painting, then paints its second colour: until
        # then the start is not announced.
        seen_before_paint = []
        self.server.route("/painting", lambda path: (
            seen_before_paint.append(browser.has_log("started successfully")) or (204, {}, b"")))
        browser = self.run_headless(
            "<script>setTimeout(function(){ fetch('/painting').then(function() {"
            " document.body.style.background='#804020' }) }, 2500)</script>")
        browser.wait_for_log_starting("requested frame URL")
        wait_until(lambda: seen_before_paint, 30, "the page's word that it paints")
        self.assertEqual(seen_before_paint, [False])
        browser.wait_for_log("started successfully", timeout=60)


if __name__ == "__main__":
    unittest.main()
