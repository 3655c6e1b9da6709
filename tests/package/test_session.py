"""The exam session, end to end, from the package's own files (dpkg-deb -x) on
a display of its own: the session's openbox manages the exam window, the key
combinations a candidate might try neither open nor close a window, the
session ends with the browser and leaves no process behind, and nothing of a
hostile environment (a PATH with fake programs in front, stray variables)
reaches the programs it starts.

The unpacked tree stands for the root file system: the session names its
programs by absolute path in it (PREFIX/usr/bin), so the real window manager
and X tools are linked there, and a stand-in for systemd-cat.

The test process is made a child subreaper, so any process the session leaves
behind ends up as our child, wherever its parent was."""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import package

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Server, wait_until  # noqa: E402
from program_run import start_xvfb  # noqa: E402
from test_journal import Journal  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
# The system programs the session starts, linked into the unpacked tree.
SYSTEM_PROGRAMS = ["openbox", "xprop", "xset", "setsid", "env", "setxkbmap"]
# What the browser's environment may hold.
CLEAN_VARIABLES = {"PATH", "DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE",
                   "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "OPL_CONNECTIVITY_CHECK",
                   "GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS",
                   "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                   "ALL_PROXY", "NO_PROXY", "DCONF_PROFILE"}
# The desktop's input method, which the session passes on.
INPUT_METHOD = {"GTK_IM_MODULE": "ibus", "QT_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus"}
FIXED_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# Stand-ins a hostile PATH puts in front: each leaves a mark and does nothing.
FAKE_PROGRAM = """#!/bin/sh
echo "$0" >> "%s"
"""
KEYS = ["alt+Tab", "alt+F2", "alt+F4", "ctrl+alt+t", "super", "ctrl+Escape"]

# A stand-in for systemd-cat: writes how it was called next to itself and runs
# the command with its output in journal-<identifier> (without a command, its
# standard input goes there). With FAIL it behaves like systemd-cat on a machine
# without a journal.
FAKE_SYSTEMD_CAT = """#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
printf '%s\\n' "$*" >> "$here/calls"
[ -e "$here/FAIL" ] && { echo "Failed to create stream fd: No such file or directory" >&2; exit 1; }
[ "$1" = "-t" ] || exit 2
identifier=$2
shift 2
[ "$1" = "-p" ] && shift 2
[ $# -gt 0 ] || exec cat >> "$here/journal-$identifier"
exec "$@" >> "$here/journal-$identifier" 2>&1
"""
NOTICE_TITLE = "Orvanta Pallock: the exam cannot start"


def proc_stat(pid):
    """(state, ppid, pgid) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None
    return fields[0], int(fields[1]), int(fields[2])


def live_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def descendants(ancestor, exclude=()):
    """Live (not zombie) processes below ancestor."""
    parents = {}
    for pid in live_pids():
        stat = proc_stat(pid)
        if stat is not None and stat[0] != "Z":
            parents[pid] = stat[1]
    found = []
    for pid in parents:
        if pid == ancestor:
            continue
        chain, current = [], pid
        while current in parents and current not in (ancestor, 1, 0):
            chain.append(current)
            current = parents[current]
        if current == ancestor and not set(chain) & set(exclude):
            found.append(pid)
    return found


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [part.decode() for part in f.read().split(b"\0") if part]
    except OSError:
        return []


def executable(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


class Display:
    """An Xvfb of our own on the number it picks itself."""

    def __init__(self):
        self.process, self.name = start_xvfb("1280x800x24")

    def run(self, *command):
        return subprocess.run(command, capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.name)).stdout

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class ExamSession:
    """The installed session program of the unpacked package, started the way a
    display manager does: in a session of its own, on our display."""

    def __init__(self, unpacked, display, work, journal, env=None, run_systemd=None):
        self.program = unpacked.path("/usr/libexec/orvanta-pallock/exam-session")
        self.browser = unpacked.path("/usr/bin/orvanta-pallock")
        self.display = display
        self.work = work
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        fake_bin = os.path.join(work, "bin")
        os.makedirs(fake_bin, exist_ok=True)
        with open(os.path.join(fake_bin, "systemd-cat"), "w") as f:
            f.write(FAKE_SYSTEMD_CAT)
        os.chmod(os.path.join(fake_bin, "systemd-cat"), 0o755)
        # This test's stand-in is the one the session finds in the tree.
        link = unpacked.path("/usr/bin/systemd-cat")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(fake_bin, "systemd-cat"), link)
        if not journal:
            open(os.path.join(fake_bin, "FAIL"), "w").close()
        self.journal_dir = fake_bin
        env = dict(os.environ, **(env or {}))
        env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "OPL_CONNECTIVITY_CHECK": "127.0.0.1:9",
        })
        self.errors_path = os.path.join(work, "session-errors")
        command = [self.program]
        if run_systemd is not None:
            # A mount namespace of its own that sees run_systemd at /run/systemd.
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount --bind "$0" /run/systemd && exec "$1"', run_systemd, self.program]
        with open(self.errors_path, "wb") as errors:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                            stdout=errors, stderr=errors, start_new_session=True)

    @property
    def pid(self):
        return self.process.pid

    def errors(self):
        with open(self.errors_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def journal(self):
        path = os.path.join(self.journal_dir, "journal-orvanta-pallock")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def calls(self):
        path = os.path.join(self.journal_dir, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def browser_pid(self):
        pids = [pid for pid in descendants(self.pid) if executable(pid) == self.browser]
        return pids[0] if len(pids) == 1 else None

    def openbox_pid(self):
        pids = [pid for pid in descendants(self.pid) if executable(pid).endswith("/openbox")]
        return pids[0] if len(pids) == 1 else None

    def wait_exit(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the session is still running; its errors:\n" + self.errors()) from None

    def kill(self):
        for pid in descendants(os.getpid(), exclude=(self.display.process.pid,)):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)


class ExamSessionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
        cls.unpacked = package.Extracted(package.require_deb())
        for name in SYSTEM_PROGRAMS:
            os.symlink("/usr/bin/" + name, cls.unpacked.path("/usr/bin/" + name))
        cls.server = Server()
        cls.quit_now = threading.Event()
        cls.server.route("/should-quit", lambda _: (200, {"Content-Type": "text/plain"},
                                                       "yes" if cls.quit_now.is_set() else "no"))
        cls.server.page("/exam", """<!doctype html><html><head><title>Exam</title></head>
<body style="background:#2a6"><h1>Exam</h1>
<input id="answer" style="position:fixed; left:0; top:200px; width:100%%; height:200px; font-size:40px" oninput="fetch('/typed?' + encodeURIComponent(this.value))">
<script>
document.getElementById("answer").focus();
// Whether the page has the keyboard, as the page itself sees it.
window.addEventListener("focus", function () { fetch("/focus?in"); });
window.addEventListener("blur", function () { fetch("/focus?out"); });
setInterval(function () {
  fetch("/should-quit").then(function (r) { return r.text(); }).then(function (t) {
    if (t === "yes") { new Image().src = "%s"; }
  });
}, 200);
</script></body></html>""" % cls.server.url("/finished"))
        exam = {
            "startUrls": [cls.server.url("/exam")],
            "allowedUrls": [cls.server.url("/exam")],
            "urlWindows": {cls.server.url("/exam"): {
                "left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam",
                "noResize": True, "noClose": True}},
            "quitUrl": cls.server.url("/finished"),
            "kioskMode": True,
        }
        # The administrator's edit of the conffile.
        with open(cls.unpacked.path("/etc/orvanta-pallock/exam.json"), "w") as f:
            json.dump(exam, f)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.unpacked.cleanup()

    def setUp(self):
        self.quit_now.clear()
        self.work = tempfile.mkdtemp(prefix="opl-session-")
        self.display = Display()
        self.session = None

    def tearDown(self):
        if self.session is not None:
            self.session.kill()
        self.display.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, journal, env=None, run_systemd=None):
        self.session = ExamSession(self.unpacked, self.display, self.work, journal, env, run_systemd)
        return self.session

    def log(self, session, journal):
        return session.journal() if journal else session.errors()

    def wait_for_exam(self, session, journal):
        wait_until(lambda: "started successfully" in self.log(session, journal)
                   or session.process.poll() is not None, 60, "the exam to start")
        self.assertIn("started successfully", self.log(session, journal), session.errors())
        return wait_until(lambda: self.exam_window(), 30, "the exam window")

    def client_list(self):
        out = self.display.run("xprop", "-root", "_NET_CLIENT_LIST")
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def exam_window(self):
        for wid in self.client_list():
            if self.display.run("xdotool", "getwindowname", str(wid)).strip() == "Exam":
                return wid
        return None

    def active_window(self):
        return self.display.run("xprop", "-root", "_NET_ACTIVE_WINDOW").strip()

    def visible_top_levels(self):
        """The mapped children of the root window: openbox's frames and
        anything it or another program pops up."""
        out = self.display.run("xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", "")
        return sorted(int(w) for w in out.split())

    def window_manager(self):
        out = self.display.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        if not match:
            return ""
        name = re.search(r'= "(.*)"', self.display.run("xprop", "-id", match.group(1), "_NET_WM_NAME"))
        return name.group(1) if name else ""

    def assert_nothing_left(self, session):
        def leftovers():
            return [(pid, command_line(pid)) for pid in
                    descendants(os.getpid(), exclude=(self.display.process.pid,))]
        try:
            wait_until(lambda: not leftovers(), 10, "the session's processes to end")
        except AssertionError:
            self.fail("processes left behind: %r" % leftovers())

    def test_exam_under_the_locked_window_manager_ends_at_the_quit_address(self):
        session = self.start(journal=True)
        exam = self.wait_for_exam(session, journal=True)

        # The session's own openbox, on the package's configuration.
        self.assertEqual(self.window_manager(), "Openbox")
        openbox = session.openbox_pid()
        self.assertIsNotNone(openbox)
        self.assertIn(self.unpacked.path("/usr/share/orvanta-pallock/openbox/rc.xml"), command_line(openbox))
        browser = session.browser_pid()
        self.assertIsNotNone(browser)
        self.assertIn(self.unpacked.path("/etc/orvanta-pallock/exam.json"), command_line(browser))

        # The log is in the journal under the program's name, without colours,
        # and so are the session's own warnings (the test's home is writable).
        self.assertIn("-t orvanta-pallock " + session.browser, "\n".join(session.calls()))
        self.assertIn("-t orvanta-pallock -p warning", session.calls())
        self.assertIn("exam-session: warning: the home folder %s is writable" % os.path.join(self.work, "home"),
                      session.journal())
        self.assertNotIn("\x1b[", session.journal())
        self.assertNotIn("started successfully", session.errors())

        # The screen stays on.
        self.assertRegex(self.display.run("xset", "q"), r"timeout:\s+0\s")

        # The accessibility bus runs for screen readers, one of the session's processes.
        self.assertEqual(len([pid for pid in descendants(session.pid)
                              if executable(pid) == "/usr/libexec/at-spi-bus-launcher"]), 1)

        # A click focuses the exam window; then no key combination opens or
        # closes a window, or moves the focus.
        x, y = 640, 300
        self.display.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        wait_until(lambda: self.display.run("xdotool", "getwindowfocus").strip() == str(exam)
                   or self.display.run("xdotool", "getactivewindow").strip() == str(exam),
                   10, "focus on the exam window")
        before_clients = self.client_list()
        before_windows = self.visible_top_levels()
        active = self.active_window()
        for combination in KEYS:
            with self.subTest(keys=combination):
                self.display.run("xdotool", "key", "--clearmodifiers", combination)
                time.sleep(1.5)
                self.assertEqual(self.client_list(), before_clients)
                self.assertEqual(self.visible_top_levels(), before_windows)
                self.assertEqual(self.active_window(), active)
                self.assertIsNone(session.process.poll())
        self.assertEqual(session.browser_pid(), browser)

        # F6 hands the keyboard to the toolbar strip (kept on top in kiosk mode)
        # and back to the exam, under the session's window manager.
        self.display.run("xdotool", "key", "--clearmodifiers", "F6")
        strip = wait_until(lambda: (lambda a: a if a != active else None)(self.active_window()), 10,
                           "the toolbar to take the keyboard")
        self.assertNotIn(hex(exam), strip)
        self.display.run("xdotool", "key", "--clearmodifiers", "F6")
        wait_until(lambda: self.active_window() == active, 10, "the exam window to have the keyboard again")

        # The quit address ends the browser, and with it the session; the
        # installed web process extension cancels its request before it is sent.
        self.quit_now.set()
        status = session.wait_exit()
        self.assertEqual(status, 0, session.errors())
        self.assertIn("blocked URL %s" % self.server.url("/finished"), session.journal())
        self.assert_nothing_left(session)
        self.assertEqual(self.window_manager(), "")

    def page_focus(self):
        """'in' or 'out': the page's last word on whether it has the keyboard
        ('in' before it said anything: it takes the focus as it loads)."""
        marks = [path.split("?", 1)[1] for path in self.server.requests() if path.startswith("/focus?")]
        return marks[-1] if marks else "in"

    def typed(self):
        """The last text the exam's answer field reported."""
        typed = [path.split("?", 1)[1] for path in self.server.requests() if path.startswith("/typed?")]
        return typed[-1] if typed else ""

    def test_the_window_manager_comes_back_locked_and_the_exam_keeps_the_keyboard(self):
        session = self.start(journal=True)
        exam = self.wait_for_exam(session, journal=True)
        locked = self.unpacked.path("/usr/share/orvanta-pallock/openbox/rc.xml")
        self.display.run("xdotool", "mousemove", "--sync", "640", "300", "click", "1")
        wait_until(lambda: self.display.run("xdotool", "getwindowfocus").strip() == str(exam), 20,
                   "focus on the exam window")
        self.display.run("xdotool", "type", "--delay", "50", "ok")
        wait_until(lambda: self.typed().endswith("ok"), 20, "the typed text 'ok' in the page")
        other = None
        ends = ("killed", "told to exit", "replaced")
        for number, end in enumerate(ends, 1):
            with self.subTest(end=end):
                before = session.openbox_pid()
                self.assertIsNotNone(before)
                if end == "killed":
                    os.kill(before, signal.SIGKILL)
                elif end == "told to exit":
                    self.display.run("openbox", "--exit")
                else:
                    # Another window manager with its own configuration takes over.
                    other = subprocess.Popen(["openbox", "--replace", "--sm-disable"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL, env=dict(os.environ, DISPLAY=self.display.name))
                    self.addCleanup(lambda: other.poll() is None and other.kill())

                def back():
                    pid = session.openbox_pid()
                    return (pid if pid not in (None, before) and locked in command_line(pid)
                            and self.window_manager() == "Openbox" else None)
                wait_until(back, 20, "the session's openbox to be back after it was %s" % end)
                wait_until(lambda: len(re.findall(r"exam-session: warning: the window manager ended \(status \d+\); "
                                                  r"starting it again",
                                                  session.journal())) == number, 10, "warning %d" % number)
                # The browser saw it go and come back.
                self.assertGreaterEqual(session.journal().count("the window manager ended; the keyboard stays "
                                                                "on the exam window"), number - (end == "replaced"))
                # Without a click (but see below), the typed keys reach the exam's field.
                text = "abc%d" % number
                if other is not None:
                    self.assertEqual(other.wait(20), 0)  # it gave way to the session's own
                # The new window manager has settled when it names the exam as
                # its active window, the X focus is there and the page itself
                # says it has the keyboard; keys typed while it still manages
                # the windows may be lost in the moment it reparents them.
                wait_until(lambda: self.display.run("xdotool", "getwindowfocus").strip() == str(exam)
                           and self.active_window().endswith(hex(exam)) and self.page_focus() == "in", 20,
                           lambda: "the keyboard on the exam window (X focus %s, %s, page %s)"
                           % (self.display.run("xdotool", "getwindowfocus").strip(), self.active_window(),
                              self.page_focus()))
                if end == "replaced":
                    # Two window managers in a row (the other one, then the
                    # session's again) leave the X focus on the exam window but,
                    # in about one run in six, not the page's own focus on its
                    # field: a click gives it back there.
                    self.display.run("xdotool", "mousemove", "--sync", "640", "300", "click", "1")
                self.display.run("xdotool", "type", "--delay", "50", text)
                wait_until(lambda: self.typed().endswith(text), 20,
                           lambda: "the typed text %r in the page (it has %r, page focus %s)"
                           % (text, self.typed(), self.page_focus()))
        self.assertIsNone(session.process.poll(), session.errors())

    def test_the_x_servers_own_keys_are_off(self):
        session = self.start(journal=True)
        self.wait_for_exam(session, journal=True)
        keymap = subprocess.run(["xkbcomp", "-xkb", self.display.name, "-"], capture_output=True, text=True).stdout
        symbols = keymap[keymap.index("xkb_symbols"):]
        keys = re.findall(r"key <(\w+)> \{[^}]*\}", symbols)
        self.assertGreater(len(keys), 50)
        for name in ("XF86Switch_VT_1", "XF86Switch_VT_2", "XF86Switch_VT_12", "Terminate_Server", "XF86Ungrab",
                     "XF86ClearGrab"):
            with self.subTest(keysym=name):
                self.assertNotRegex(symbols, r"\b%s\b" % name)
        self.assertIn("srvrkeys:none", self.display.run("setxkbmap", "-query"))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and os.path.isdir("/run/systemd"),
                         "needs root, unshare and /run/systemd for a private journal socket")
    def test_with_the_journals_socket_the_browser_sends_its_entries_itself(self):
        run_systemd = os.path.join(self.work, "systemd")
        journal = Journal(run_systemd)
        self.addCleanup(journal.close)
        session = self.start(journal=True, run_systemd=run_systemd)
        wait_until(lambda: journal.events("started") or session.process.poll() is not None, 60,
                   "the exam to start")
        self.assertTrue(journal.events("started"), session.errors())
        self.quit_now.set()
        self.assertEqual(session.wait_exit(), 0, session.errors())
        wait_until(lambda: journal.events("session-end"), 10, "the summary's entry")
        summary = journal.entries()[-1]
        self.assertEqual((summary.get("OPL_EVENT"), summary.get("OPL_END"), summary.get("OPL_STATUS")),
                         ("session-end", "quit-url", "0"))
        self.assertEqual({e.get("SYSLOG_IDENTIFIER") for e in journal.entries()}, {"orvanta-pallock"})
        # The log's lines went as entries: systemd-cat carried only what is not
        # the logger's, and the session's error file no line of the log.
        self.assertIn("-t orvanta-pallock -p warning " + session.browser, "\n".join(session.calls()))
        self.assertNotRegex(session.journal(), r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
        self.assertNotIn("started successfully", session.errors())
        self.assert_nothing_left(session)
    def test_a_configuration_the_browser_refuses_shows_the_reason_until_the_administrators_key(self):
        exam_path = self.unpacked.path("/etc/orvanta-pallock/exam.json")
        with open(exam_path, encoding="utf-8") as f:
            good = f.read()
        self.addCleanup(lambda: open(exam_path, "w", encoding="utf-8").write(good))
        with open(exam_path, "w", encoding="utf-8") as f:
            f.write(good.replace('"startUrls"', '"starturls"'))

        session = self.start(journal=True)
        notice = wait_until(lambda: self.display.run("xdotool", "search", "--onlyvisible", "--name",
                                                     "^%s$" % NOTICE_TITLE).split(), 60, "the notice")
        # Full screen, in front of nothing else: the browser has ended.
        geometry = self.display.run("xdotool", "getwindowgeometry", notice[0])
        self.assertIn("Geometry: 1280x800", geometry)
        self.assertIsNone(session.browser_pid())
        line = ("exam-session: the exam could not start (status 5): failed to parse JSON (%s: /startUrls: "
                "[json.exception.out_of_range.403] key 'startUrls' not found). Please ask the invigilator."
                % exam_path)
        wait_until(lambda: line in session.journal(), 10, "the notice's line in the journal")
        journal = session.journal()
        # The browser's own lines come first: the misspelt key, then the fatal line.
        self.assertLess(journal.index("Warning: /starturls: unknown key, ignored; did you mean startUrls?"),
                        journal.index("Fatal: failed to parse JSON"))
        self.assertLess(journal.index("Fatal: failed to parse JSON"), journal.index(line))
        self.assertIn("-t orvanta-pallock -p err", session.calls())
        self.assertIn(line, session.errors())

        # No end, so no restart by the display manager, until the key.
        time.sleep(5)
        self.assertIsNone(session.process.poll(), session.errors())
        self.display.run("xdotool", "key", "--clearmodifiers", "ctrl+alt+q")
        self.assertEqual(session.wait_exit(30), 5, session.errors())
        self.assert_nothing_left(session)
        self.assertEqual(self.window_manager(), "")

    def test_the_notice_speaks_the_sessions_language_and_the_journal_stays_english(self):
        exam_path = self.unpacked.path("/etc/orvanta-pallock/exam.json")
        with open(exam_path, encoding="utf-8") as f:
            good = f.read()
        self.addCleanup(lambda: open(exam_path, "w", encoding="utf-8").write(good))
        with open(exam_path, "w", encoding="utf-8") as f:
            f.write(good.replace('"startUrls"', '"starturls"'))

        # The installed catalogs, for a German session (locale generated or not).
        session = self.start(journal=True, env={"LANG": "de_DE.UTF-8", "LANGUAGE": "", "LC_ALL": ""})
        wait_until(lambda: self.display.run("xdotool", "search", "--onlyvisible", "--name",
                                            "^Orvanta Pallock: Die Prüfung kann nicht beginnen$").split(),
                   60, "the notice in German")
        line = "exam-session: the exam could not start (status 5): failed to parse JSON"
        wait_until(lambda: line in session.journal(), 10, "the notice's line in the journal")
        self.assertIn("Please ask the invigilator.", session.journal())
        self.display.run("xdotool", "key", "--clearmodifiers", "ctrl+alt+q")
        self.assertEqual(session.wait_exit(30), 5, session.errors())

    def test_an_unusable_session_lock_folder_shows_the_notice(self):
        # The account's cache folder and its runtime folder on read-only file
        # systems: the lock cannot be taken anywhere.
        cache = os.path.join(self.work, "home", ".cache")
        runtime = os.path.join(self.work, "runtime")
        for folder in (cache, runtime):
            os.makedirs(folder, exist_ok=True)
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder],
                                     capture_output=True, text=True)
            if mounted.returncode != 0:
                self.skipTest("cannot mount a read-only folder here: " + mounted.stderr.strip())
            self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
        session = self.start(journal=True, env={"XDG_RUNTIME_DIR": runtime})
        try:
            wait_until(lambda: self.display.run("xdotool", "search", "--onlyvisible", "--name",
                                                "^%s$" % NOTICE_TITLE).split(), 60, "the notice")
        except AssertionError as e:
            raise AssertionError("%s\n--- journal ---\n%s\n--- errors ---\n%s"
                                 % (e, session.journal(), session.errors())) from None
        line = ("exam-session: the exam could not start (status 20): the session lock's folder is "
                "unusable (the details are in the browser's log). Please ask the invigilator.")
        wait_until(lambda: line in session.journal(), 10, "the notice's line in the journal")
        self.assertIn("Fatal: the session lock's folder is unusable (%s: " % cache, session.journal())
        self.display.run("xdotool", "key", "--clearmodifiers", "ctrl+alt+q")
        self.assertEqual(session.wait_exit(30), 20, session.errors())
        self.assert_nothing_left(session)

    def test_terminated_browser_ends_the_session_and_logs_to_its_error_file_without_a_journal(self):
        session = self.start(journal=False)
        self.wait_for_exam(session, journal=False)
        self.assertEqual(session.journal(), "")
        self.assertIn("-t orvanta-pallock true", session.calls())
        browser = session.browser_pid()
        self.assertIsNotNone(browser)

        os.kill(browser, signal.SIGTERM)
        session.wait_exit()
        self.assert_nothing_left(session)
        self.assertEqual(self.window_manager(), "")

    def test_a_hostile_environment_reaches_no_program_of_the_session(self):
        # What a planted ~/.xsessionrc could have done before the session starts:
        # fake programs in front of PATH, variables for the browser.
        hostile = os.path.join(self.work, "hostile")
        os.makedirs(hostile)
        marks = os.path.join(self.work, "fake-programs-ran")
        for name in ("openbox", "xset", "xprop", "systemd-cat", "orvanta-pallock", "env", "setsid"):
            with open(os.path.join(hostile, name), "w") as f:
                f.write(FAKE_PROGRAM % marks)
            os.chmod(os.path.join(hostile, name), 0o755)
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, ".config", "autostart"))
        with open(os.path.join(home, ".xsessionrc"), "w") as f:
            f.write("PATH=%s:$PATH\n" % hostile)
        session = self.start(journal=False, env={
            "PATH": hostile + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "GTK_DEBUG": "interactive",
            "WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:9333",
            "EXAM_SECRET": "planted",
            "LC_TIME": "C.UTF-8",
            **INPUT_METHOD,
            # The machine's proxy is no stray variable: the browser gets it.
            "no_proxy": "exam.example.edu",
        })
        self.wait_for_exam(session, journal=False)

        # The real programs run, none of the fakes.
        self.assertFalse(os.path.exists(marks), open(marks).read() if os.path.exists(marks) else "")
        self.assertEqual(self.window_manager(), "Openbox")
        self.assertEqual(executable(session.openbox_pid()), "/usr/bin/openbox")
        self.assertRegex(self.display.run("xset", "q"), r"timeout:\s+0\s")

        # The browser's environment holds only what a desktop program needs.
        with open("/proc/%d/environ" % session.browser_pid(), "rb") as f:
            environment = dict(entry.decode().split("=", 1) for entry in f.read().split(b"\0") if entry)
        self.assertLessEqual(set(environment), CLEAN_VARIABLES | {"LC_TIME"}, environment)
        self.assertEqual(environment["PATH"], FIXED_PATH)
        self.assertEqual(environment["LC_TIME"], "C.UTF-8")
        self.assertEqual(environment["no_proxy"], "exam.example.edu")
        self.assertEqual(environment["DISPLAY"], self.display.name)
        for name, value in INPUT_METHOD.items():
            self.assertEqual(environment.get(name), value, name)

        # The session named what the display manager's scripts read in the home.
        errors = session.errors()
        for planted in (".xsessionrc", ".config/autostart"):
            self.assertIn("exam-session: warning: %s/%s is read by the session scripts" % (home, planted),
                          errors)
        self.assertIn("exam-session: warning: the home folder %s is writable" % home, errors)
        self.assertNotIn(".xprofile", errors)

        self.quit_now.set()
        self.assertEqual(session.wait_exit(), 0, session.errors())
        self.assert_nothing_left(session)


if __name__ == "__main__":
    unittest.main()
