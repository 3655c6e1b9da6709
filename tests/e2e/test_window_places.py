"""Our windows keep their place: an exam window or the toolbar that another
client moves, resizes, unmaps, iconifies or puts full screen is put back where
the configuration put it, with a log line; an exam window another client
destroys ends the session with its own status."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import unittest

from harness import BrowserTestCase, frame_geometry, wait_until, window_name, xprop

WINDOW = {"left": 0.1, "top": 0.1, "width": 0.5, "height": 0.5, "title": "Exam"}
RESTORED = r' Info: put the window "%s" back in its place after another program %s$'
KEPT = r' Debug: keeping the window "%s" at \d+,\d+, \d+x\d+$'


class XClient:
    """Another X client, for what xdotool cannot do: full screen and destroy."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("cannot open the display")

    def full_screen(self, wid):
        event = XClient.Event()
        message = event.message
        message.type = 33  # ClientMessage
        message.send_event = 1
        message.window = wid
        message.message_type = self.x.XInternAtom(self.display, b"_NET_WM_STATE", 0)
        message.format = 32
        message.data[0] = 1  # add
        message.data[1] = self.x.XInternAtom(self.display, b"_NET_WM_STATE_FULLSCREEN", 0)
        message.data[3] = 2  # from a pager: honoured like the user's own request
        event.message = message
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        self.x.XSendEvent(self.display, self.x.XDefaultRootWindow(self.display), 0, mask, ctypes.byref(event))
        self.x.XFlush(self.display)

    def destroy(self, wid):
        self.x.XDestroyWindow(self.display, wid)
        self.x.XFlush(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)


def viewable(wid):
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


class WindowPlaceTest(BrowserTestCase):
    def start(self):
        s = self.server
        s.page("/start", "<html><head><title>Exam</title></head><body>exam</body></html>")
        browser = self.browser({"startUrls": [s.url("/start")], "allowedUrls": [s.url("/start")],
                                "urlWindows": {s.url("/start"): WINDOW}, "noToolbar": False})
        browser.start()
        browser.wait_for_log("started successfully")
        def titled():
            frames = [w for w in browser.frames() if window_name(w) == "Exam"]
            return frames[0] if frames else None
        exam = wait_until(titled, 30, "the exam window")

        def strip():
            others = [w for w in browser.frames() if w != exam]
            return others[0] if others else None
        toolbar = wait_until(strip, 30, "the toolbar")
        self.client = XClient()
        self.addCleanup(self.client.close)
        return browser, exam, toolbar

    def disturb(self, how, wid):
        x, y, w, h = frame_geometry(wid)
        if how == "moved or resized it":
            subprocess.run(["xdotool", "windowmove", str(wid), str(x + 137), str(y + 71)], check=True)
        elif how == "resized":
            subprocess.run(["xdotool", "windowsize", str(wid), str(max(w // 2, 50)), str(max(h // 2, 20))],
                           check=True)
        elif how == "unmapped it":
            subprocess.run(["xdotool", "windowunmap", str(wid)], check=True)
        elif how == "iconified it":
            subprocess.run(["xdotool", "windowminimize", str(wid)], check=True)
        elif how == "made it full screen":
            self.client.full_screen(wid)

    def test_a_moved_resized_unmapped_iconified_or_full_screen_window_is_put_back(self):
        browser, exam, toolbar = self.start()
        for name, wid in (("Exam", exam), ("toolbar", toolbar)):
            cases = ["moved or resized it", "resized", "unmapped it", "iconified it", "made it full screen"]
            if name == "toolbar":
                # The strip has a fixed size: the window manager neither
                # resizes it nor makes it full screen.
                cases = [case for case in cases if case not in ("resized", "made it full screen")]
            wait_until(lambda: browser.count(KEPT % name) > 0, 20, "the %s window to be kept at its place" % name)
            place = frame_geometry(wid)
            for how in cases:
                with self.subTest(window=name, how=how):
                    logged = "moved or resized it" if how == "resized" else how
                    before = browser.count(RESTORED % (name, re.escape(logged)))
                    kept = browser.count(KEPT % name)
                    self.disturb(how, wid)
                    wait_until(lambda: browser.count(RESTORED % (name, re.escape(logged))) > before, 20,
                               "the line that the %s window was put back" % name)
                    wait_until(lambda: viewable(wid) and frame_geometry(wid) == place, 20,
                               "the %s window back at %r (now %r)" % (name, place, frame_geometry(wid)))
                    # Kept again before the next disturbance.
                    wait_until(lambda: browser.count(KEPT % name) > kept, 20, "the %s window kept again" % name)
                    self.assertNotIn("_NET_WM_STATE_FULLSCREEN", xprop(wid, "_NET_WM_STATE"))
                    self.assertNotIn("_NET_WM_STATE_HIDDEN", xprop(wid, "_NET_WM_STATE"))
        self.assertTrue(browser.running())

    def test_a_destroyed_exam_window_ends_the_session_with_status_19(self):
        browser, exam, _ = self.start()
        self.client.destroy(exam)
        self.assertEqual(browser.wait_exit(30), 19, browser.log_text())
        self.assertEqual(len(browser.find_log(
            r' Fatal: exam window destroyed \(window "Exam", by another program\)$')), 1, browser.log_text())
        own = [line for line in browser.log_lines() if re.match(r"^\d{4}-\d\d-\d\d ", line)]
        self.assertRegex(own[-1], r" Info: session ended: status 19 \(an exam window was destroyed by another "
                                  r"program\), ended by fatal ")
        if os.path.isdir(browser.cache_dir):
            browser.wait_for_clean_cache()


if __name__ == "__main__":
    unittest.main()
