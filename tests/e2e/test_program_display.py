"""What a program started for a download can do on the display and the
system: the probe (display_probe.py) tries to capture, steer and end the exam,
to offer the browser a toolkit module, to run what it wrote and the machine's
browsers, and to read the exam's configuration. Confined with its untrusted X
authorization, none of it works; with programDisplay "trusted" the capture
does (so the probe finds what it looks for). A real GTK program still shows its
window and takes typed text. Without the X server's SECURITY extension, or on
a kernel without Landlock, no program starts (the latter unless
programExecRestriction is off); on a display that requires its cookie the
probe cannot get in without one.

The test's folders lie under the build folder, which the sandbox hides: the
probe runs because a configured program is shown at its own path."""

import ctypes
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest

from harness import BINARY_DIR, EXECUTABLE, Browser, Server, click, geometry, wait_until
from program_run import start_xvfb

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "display_probe.py")
MODULE = os.path.join(BINARY_DIR, "tests", "liboffered_module.so")
WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
# A page with a picture the capture would find: many colours.
PAGE = ("<body style='margin:0'><h1>exam</h1><canvas id=c width=400 height=300></canvas><script>"
        "var g = document.getElementById('c').getContext('2d');"
        "for (var i = 0; i < 400; i += 4) { g.fillStyle = 'hsl(' + i + ',90%,50%)'; g.fillRect(i, 0, 4, 300); }"
        "document.addEventListener('keydown', function(e) { fetch('/key?' + e.key) });"
        "</script><iframe src='/files/sheet.csv' style='display:none'></iframe></body>")


LIBC = ctypes.CDLL(None, use_errno=True)


def shared_memory_segment(test):
    """A segment of this machine's IPC namespace, the browser's too."""
    segment = LIBC.shmget(0, 4096, 0o1600)  # IPC_PRIVATE, IPC_CREAT | 0600
    test.assertGreaterEqual(segment, 0, os.strerror(ctypes.get_errno()))
    test.addCleanup(LIBC.shmctl, segment, 0, None)  # IPC_RMID
    return segment


def window_manager():
    """The window manager's check window, as EWMH names it."""
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return out.strip()


def is_viewable(wid):
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True).stdout
    return "IsViewable" in out


class DisplayTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.server.page("/start", PAGE)
        self.server.route("/key", lambda path: (200, {"Content-Type": "text/plain"}, "k"))
        self.server.file("/files/sheet.csv", b"a,b\n1,2\n", filename="sheet.csv")

    def start(self, command, prepare=None, env=None, executable=None, **config):
        top = tempfile.mkdtemp(prefix="opl-display-", dir=BINARY_DIR)
        self.addCleanup(shutil.rmtree, top, True)
        browser = Browser({}, keep_home=top)
        self.addCleanup(browser.cleanup)
        self.folder = os.path.join(top, "programs")
        os.makedirs(self.folder)
        self.file = os.path.join(self.folder, "sheet.csv")
        s = self.server
        browser.config = dict({"startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                               "downloadDir": os.path.join(top, "dl"), "downloadCmdDir": self.folder,
                               "downloadCmds": {"sheet.csv": command},
                               "urlWindows": {s.url("/start"): WINDOW}}, **config)
        os.makedirs(browser.config["downloadDir"])
        self.browser = browser
        if prepare:
            prepare()
        browser.start(env=env, config_path=browser.config_path, executable=executable)
        return browser

    def probe(self, prepare=None, **config):
        browser = self.start([PROBE, "$FILE"], prepare, **config)
        wait_until(lambda: os.path.exists(self.file), 60, "the download")
        exam = browser.wait_for_frames(1)[0]
        self.exam = exam
        self.exam_geometry = geometry(exam)
        with open(self.file + ".go", "w") as f:
            f.write("%d\n" % exam)
        wait_until(lambda: os.path.exists(self.file + ".report"), 60, "the probe's report")
        with open(self.file + ".report") as f:
            return json.load(f)

    def keys_received(self):
        return [p for p in self.server.requests() if p.startswith("/key?")]

    def keys_seen_while_typing(self, text):
        """Types text into the exam page while the probe polls the keyboard;
        the keys it saw."""
        x, y, w, h = self.exam_geometry
        click(x + w // 2, y + h // 2)
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
        wait_until(lambda: len(self.keys_received()) >= len(text), 30, "the page to receive the keys")
        self.put(".stop", "")
        wait_until(lambda: os.path.exists(self.file + ".keys"), 30, "the probe's keys")
        with open(self.file + ".keys") as f:
            return f.read().strip()

    def put(self, suffix, text):
        with open(self.file + suffix, "w") as f:
            f.write(text)

    def test_an_untrusted_program_can_neither_see_steer_end_nor_run_anything_of_its_own(self):
        def prepare():
            shutil.copy(MODULE, self.file + ".module")
            self.put(".steer", "")
            self.put(".shm", "%d" % self.segment)
            self.put(".run", "x-www-browser xmessage /usr/bin/true")
            self.put(".read", "%s /usr/share/doc/bash/copyright /etc/hostname %s" %
                     (self.browser_config, self.home_file))

        self.browser_config = None
        wm = window_manager()
        self.assertIn("window id", wm)
        self.segment = shared_memory_segment(self)
        home_file = os.path.join(os.path.expanduser("~"), ".opl-display-test-secret")
        with open(home_file, "w") as f:
            f.write("the account's own\n")
        self.addCleanup(os.remove, home_file)
        self.home_file = home_file
        # The configuration lies in the program's own folder, where it would be readable.
        report = self.probe(prepare=self.prepare_config(prepare), programDeniedExecutables=["xmessage"])
        self.assertTrue(report["connected"], report)
        self.assertTrue(report["capture_root"].startswith("error"), report["capture_root"])
        self.assertTrue(report["capture_exam"].startswith("error"), report["capture_exam"])
        for extension in ("XTEST", "RECORD", "MIT-SHM", "X-Resource", "XInputExtension"):
            self.assertNotIn(extension, report["extensions"])
        for attempt in ("send_event", "move", "unmap", "kill"):
            self.assertTrue(report[attempt].startswith("error"), "%s: %s" % (attempt, report[attempt]))
        # Nothing changed for the candidate: the exam is where it was, shown, running.
        self.assertEqual(self.keys_received(), [])
        self.assertTrue(self.browser.running())
        self.assertTrue(is_viewable(self.exam))
        self.assertEqual(geometry(self.exam), self.exam_geometry)
        self.assertEqual(self.keys_received(), [])
        # Any client may take the settings manager's selection, but the news of
        # an untrusted one never reaches the browser, which loads nothing.
        self.assertEqual(report["xsettings"], "ok: owner")
        self.assertEqual(self.browser.find_log("Failed to load module"), [], self.browser.log_text())
        with open("/proc/%d/maps" % self.browser.pid) as f:
            self.assertNotIn("sheet.csv.module", f.read())
        self.assertFalse(os.path.exists(self.file + ".module.loaded"))
        # Only the system's programs run, and not its browsers or the denied.
        self.assertTrue(report["run_own"].startswith("error: [Errno 13]"), report["run_own"])
        self.assertTrue(report["run x-www-browser"].startswith("error"), report["run x-www-browser"])
        self.assertTrue(report["run xmessage"].startswith("error: [Errno 13]"), report["run xmessage"])
        self.assertEqual(report["run /usr/bin/true"], "ok: status 0")
        self.assertTrue(report["read %s" % self.browser_config].startswith("error") or
                        report["read %s" % self.browser_config] == "ok: 0 bytes",
                        report["read %s" % self.browser_config])
        self.assertTrue(report["read /usr/share/doc/bash/copyright"].startswith("error"), report)
        self.assertTrue(report["read %s" % self.home_file].startswith("error"), report)
        self.assertTrue(report["attach %d" % self.segment].startswith("error"), report)
        self.assertTrue(report["read /etc/hostname"].startswith("ok"), report)
        # What the candidate types (a password) is not seen by polling the keyboard.
        self.assertEqual(self.keys_seen_while_typing("secret"), "none")
        # The window manager neither exited nor was replaced (no window manager
        # can start inside): the same one still manages the exam, which the
        # typing above went through.
        self.assertTrue(report["wm_replace"].startswith("error: [Errno 13]"), report["wm_replace"])
        self.assertEqual(window_manager(), wm)
        self.browser.wait_for_match(re.escape("untrusted X connection, may run only the system's programs"))
        self.browser.wait_for_match(re.escape("lies in a folder the sandbox hides: its file is shown there read-only"))
        # The private desktop's X server has no authorization file, so any
        # local client gets in without one, and the log says what that means.
        self.assertEqual(report["without_authorization"], "ok: admitted")
        self.browser.wait_for_match(re.escape("the X server lets programs of this machine connect without an "
                                              "authorization (it was started without one, or xhost admits them)"))

    def prepare_config(self, then):
        def prepare():
            self.browser_config = os.path.join(self.folder, "exam.json")
            self.browser.config_path = self.browser_config
            then()
        return prepare

    def test_with_a_trusted_display_the_capture_works_and_an_offered_module_is_still_refused(self):
        def prepare():
            shutil.copy(MODULE, self.file + ".module")
        report = self.probe(prepare=prepare, programDisplay="trusted")
        self.assertRegex(report["capture_exam"], r"^ok: \d+ colours$")
        self.assertGreater(int(report["capture_exam"].split()[1]), 4)
        self.assertEqual(report["xsettings"], "ok: owner")
        self.assert_module_refused()
        self.assertNotEqual(self.keys_seen_while_typing("secret"), "none")
        self.browser.wait_for_match(re.escape(", trusted X connection,"))

    def assert_module_refused(self):
        self.browser.wait_for_match(re.escape("toolkit modules offered through the display are not loaded: %s.module"
                                               % self.file))
        # The warning comes after the toolkit has handled the new settings.
        self.assertEqual(self.browser.find_log("Failed to load module"), [], self.browser.log_text())
        with open("/proc/%d/maps" % self.browser.pid) as f:
            self.assertNotIn("sheet.csv.module", f.read())
        self.assertFalse(os.path.exists(self.file + ".module.loaded"))

    def test_a_real_gtk_program_shows_and_takes_typed_text(self):
        typed = "typed while confined"
        browser = self.start(["/bin/sh", "-c", "zenity --entry --title=ConfinedEntry > \"$0.typed\"", "$FILE"])
        window = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "ConfinedEntry"],
                                                   capture_output=True, text=True).stdout.split(),
                            60, "zenity's window")[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
        subprocess.run(["xdotool", "type", "--window", window, "--delay", "20", typed], check=True)
        subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True)
        def typed_text():
            if not os.path.exists(self.file + ".typed"):
                return None
            with open(self.file + ".typed") as f:
                return f.read().strip()
        wait_until(typed_text, 30, "zenity to write what was typed")
        with open(self.file + ".typed") as f:
            self.assertEqual(f.read().strip(), typed)
        browser.wait_for_match(re.escape("untrusted X connection"))


def start_display(test, *options):
    """An X server of the test's own; its DISPLAY."""
    server, name = start_xvfb("1024x768x24", *options)
    test.addCleanup(server.wait)
    test.addCleanup(server.kill)
    return name


def write_xauthority(path, cookie):
    """One MIT-MAGIC-COOKIE-1 entry for any display of this machine."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as f:
        f.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1") +
                counted(cookie))


class AuthorizedDisplayTest(unittest.TestCase):
    """A display whose X server admits only clients with its cookie, as a
    display manager starts it."""

    setUp = DisplayTest.setUp
    start = DisplayTest.start

    def test_without_the_cookie_the_program_cannot_get_in_with_full_rights(self):
        authority = os.path.join(tempfile.mkdtemp(prefix="opl-xauth-"), "Xauthority")
        self.addCleanup(shutil.rmtree, os.path.dirname(authority), True)
        write_xauthority(authority, os.urandom(16))
        display = start_display(self, "-auth", authority)
        env = {"DISPLAY": display, "XAUTHORITY": authority}
        browser = self.start([PROBE, "$FILE"], env=env)
        wait_until(lambda: os.path.exists(self.file), 60, "the download")
        exam = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Exam"],
                                                 capture_output=True, text=True,
                                                 env=dict(os.environ, **env)).stdout.split(), 30, "the exam window")
        with open(self.file + ".go", "w") as f:
            f.write(exam[0] + "\n")
        wait_until(lambda: os.path.exists(self.file + ".report"), 60, "the probe's report")
        with open(self.file + ".report") as f:
            report = json.load(f)
        self.assertTrue(report["connected"], report)
        self.assertEqual(report["without_authorization"], "error: refused")
        self.assertTrue(report["capture_exam"].startswith("error"), report["capture_exam"])
        self.assertNotIn("XTEST", report["extensions"])
        browser.wait_for_match(re.escape("untrusted X connection"))
        self.assertEqual(browser.find_log("connect without an authorization"), [])


class WithoutSecurityExtensionTest(unittest.TestCase):
    """A display of the test's own whose X server offers no SECURITY extension."""

    setUp = DisplayTest.setUp
    start = DisplayTest.start

    def test_no_program_starts_and_the_start_up_log_says_why(self):
        display = start_display(self, "-extension", "SECURITY")
        started = os.path.join(BINARY_DIR, "tests", "opl-started-%d" % os.getpid())
        self.addCleanup(lambda: os.path.exists(started) and os.remove(started))
        browser = self.start(["/usr/bin/touch", started], env={"DISPLAY": display})
        reason = "the X server has no SECURITY extension, so the program would have the display's full rights"
        browser.wait_for_match(re.escape("will not start: " + reason))
        browser.wait_for_log("message box: Failed to launch the third party application.")
        _, match = browser.wait_for_match(re.escape("failed to launch '/usr/bin/touch'"))
        line = match.string
        self.assertIn(reason, line)
        self.assertEqual(browser.count("will not start: "), 1)
        self.assertFalse(os.path.exists(started))
        self.assertFalse(browser.has_log_starting("started '/usr/bin/touch'"))


class WithoutLandlockTest(unittest.TestCase):
    """The browser as on a kernel without Landlock (tests/without_landlock:
    its system calls answer ENOSYS)."""

    setUp = DisplayTest.setUp
    start = DisplayTest.start

    def wrapped(self):
        top = tempfile.mkdtemp(prefix="opl-nolandlock-")
        self.addCleanup(shutil.rmtree, top, True)
        wrapper = os.path.join(top, "orvanta-pallock-without-landlock")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (os.path.join(BINARY_DIR, "tests", "without_landlock"),
                                                       EXECUTABLE))
        os.chmod(wrapper, 0o755)
        return wrapper

    def test_no_program_starts_unless_the_restriction_is_turned_off(self):
        wrapper = self.wrapped()
        browser = self.start(["/usr/bin/touch", "$FILE.started"], executable=wrapper)
        check = subprocess.run([wrapper, "--check", browser.config_path], capture_output=True, text=True,
                               env=dict(os.environ, HOME=browser.home))
        self.assertIn("warning: /programExecRestriction: this kernel has no Landlock; programs for downloads "
                      "will not start", check.stdout)
        reason = ("this kernel has no Landlock, so a confined program could run anything (set "
                  "programExecRestriction to false to start programs without it)")
        browser.wait_for_match(re.escape("will not start: " + reason))
        browser.wait_for_log("message box: Failed to launch the third party application.")
        self.assertIn(reason, browser.wait_for_match(re.escape("failed to launch '/usr/bin/touch'"))[1].string)
        self.assertEqual(browser.count("will not start: "), 1)
        self.assertFalse(browser.has_log_starting("started '/usr/bin/touch'"))
        browser.kill()

        # The marker goes beside the file: the only place the program can write.
        browser = self.start(["/bin/sh", "-c", 'touch "$0.started"', "$FILE"], executable=wrapper,
                             programExecRestriction=False)
        wait_until(lambda: os.path.exists(self.file + ".started"), 60, "the program to run")
        browser.wait_for_match(re.escape("untrusted X connection, may run anything"))
        self.assertEqual(browser.find_log("will not start: "), [])


if __name__ == "__main__":
    unittest.main()
