"""Programs the exam hands its downloads to, seen on the desktop: with
keepAppOnTop the newest one stays in front of the exam and replaces the one
before (which is asked to close through the window manager first); without it they all stay open until the session ends; a program that
ends by itself is forgotten; and clicking back into the exam brings every
browser window (and the toolbar) to the front while the clicked window keeps
the keyboard.

The programs are tests/platform/test_windows_program, one titled window each,
started by the browser for a file and confined as every such program is; each
appends what happens to it (its windows, "ready", the focus coming and going,
"SIGTERM", "closed") to a log file of its own beside its file, the one folder
it may write to. The browser names a program by the process it started for it
(bubblewrap's), its log line "started ... (pid N)". The page steps through its downloads when the test releases
it (a request to /step/N that the server holds until then)."""

import os
import re
import signal
import subprocess
import threading
import unittest

from harness import (BINARY_DIR, Browser, Server, activate, click, find_windows, geometry, key,
                     screen_size, wait_until, window_name)

PROGRAM = os.path.join(BINARY_DIR, "tests", "platform", "platform_test_windows_program")
EXAM = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
# The program's window overlaps the exam window but leaves its left part free to click.
PROGRAM_GEOMETRY = "600x400+560+150"
POPUP = {"left": 0.5, "top": 0, "width": 0.5, "height": 0.5, "title": "Popup"}
EXAM_SPOT = (150, 350)  # inside the exam page, outside every program window
POPUP_SPOT = (1700, 350)  # inside the pop-up's page, outside every program window
QUIT = "location.href = '/quit'"
# Asks for /later 2.5 s after its step, a few keep-on-top periods: the later
# request that a "nothing happened" check waits for.
LATER = "await new Promise(function(done) { setTimeout(done, 2500) }); await fetch('/later')"


def text_field(name):
    """A page that is one text field; it reports what it holds to /NAME/typed/...,
    and /NAME/focused when it has the keyboard (its page has the focus and the
    field is the focused element)."""
    return ("<textarea id='t' style='position:fixed;left:0;top:0;width:100%%;height:100%%'"
            " onfocus='reportFocus()'"
            " oninput=\"fetch('/%s/typed/' + encodeURIComponent(this.value))\"></textarea>"
            "<script>function reportFocus() { if (document.hasFocus() && document.activeElement.id == 't')"
            " fetch('/%s/focused') } addEventListener('focus', reportFocus)</script>" % (name, name))


def active_window():
    out = _root_property("_NET_ACTIVE_WINDOW")
    ids = re.findall(r"0x[0-9a-fA-F]+", out)
    return int(ids[0], 16) if ids else None


def _root_property(name):
    return subprocess.run(["xprop", "-root", name], capture_output=True, text=True).stdout


def click_at(x, y):
    # xdotool's synchronous move waits for a motion, so the pointer leaves the spot first.
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + 7), str(y + 7)], check=True)
    click(x, y)


def stacking():
    """Client windows from bottom to top, as the window manager stacks them."""
    out = _root_property("_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def above(upper, lower):
    order = stacking()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


class Program:
    """One program the browser starts, followed through its log file."""

    def __init__(self, directory, name, title):
        self.name, self.title = name, title
        self.log = os.path.join(directory, name + ".log")
        self.id = None  # what the browser calls it
        self._pid = None

    def command(self):
        return [PROGRAM, "--only", "main", "--title", self.title, "--geometry", PROGRAM_GEOMETRY,
                "--log", self.log, "$FILE"]

    def lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_ready(self):
        wait_until(lambda: "ready" in self.lines(), 30, "%s to show its window" % self.name)
        return self

    @property
    def pid(self):
        """The program's process as we number it (it sees another number in its
        own pid namespace)."""
        if self._pid is None:
            for entry in os.listdir("/proc"):
                if entry.isdigit() and self._is_this(int(entry)):
                    self._pid = int(entry)
                    break
        return self._pid

    def _is_this(self, pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            return False
        return command[0] == PROGRAM.encode() and self.log.encode() in command

    @property
    def window(self):
        return int(next(line.split()[1] for line in self.lines() if line.startswith("main ")), 16)

    @property
    def file(self):
        return next((line[5:] for line in self.lines() if line.startswith("file ")), None)

    def focus_events(self):
        """"in" and "out" as the program's main window got and lost the focus."""
        return [line.split()[1] for line in self.lines() if line.startswith("focus ")]

    def terminated(self):
        return "SIGTERM" in self.lines()

    def alive(self):
        """Running as this program (an ended one that is not yet reaped is not)."""
        if self.pid is None:
            return False
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return False
        return state != "Z" and self._is_this(self.pid)

    def close(self):
        """What a person does with the window's close button."""
        subprocess.run([PROGRAM, "--close", hex(self.window)], check=True)

    def kill(self):
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)


class Steps:
    """Requests /step/N held by the server until release(N)."""

    def __init__(self, server):
        self._events = {}
        self._lock = threading.Lock()
        for n in range(1, 6):
            server.route("/step/%d" % n, lambda path: self._answer(int(path.rsplit("/", 1)[1])))

    def _event(self, n):
        with self._lock:
            return self._events.setdefault(n, threading.Event())

    def _answer(self, n):
        self._event(n).wait(120)
        return 200, {"Content-Type": "text/plain"}, "go"

    def release(self, n):
        self._event(n).set()

    def release_all(self):
        for n in range(1, 6):
            self.release(n)


def step_script(actions):
    """A page script that, for each action in turn, waits for its step and runs it."""
    body = "".join("await fetch('/step/%d'); %s;" % (i + 1, action) for i, action in enumerate(actions))
    return ("<script>function fetchInFrame(path) { var f = document.createElement('iframe');"
            " f.src = path; f.style.display = 'none'; document.body.appendChild(f) }"
            " addEventListener('load', async function() { %s })</script>" % body)


def download(name):
    # In a frame: a navigation of the page itself would cancel the script's next step.
    return "fetchInFrame('/files/%s.csv')" % name


class OtherProgramsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(PROGRAM, os.X_OK):
            raise AssertionError("%s is missing: build the target platform_test_windows_program" % PROGRAM)

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.steps = Steps(self.server)
        self.addCleanup(self.steps.release_all)

    def start(self, actions, programs, keep_on_top, extra_html="", windows=None, toolbar=False):
        """The exam page runs actions step by step; programs are (name, title)
        pairs, each the program for the download NAME.csv."""
        s = self.server
        s.page("/start", "<body style='background:#fff'><h1>exam</h1>%s%s</body>"
               % (extra_html, step_script(actions)))
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        downloads = os.path.join(browser.dir, "dl")
        self.program_dir = os.path.join(browser.dir, "programs")
        os.makedirs(downloads)
        os.makedirs(self.program_dir)
        self.programs = [Program(self.program_dir, name, title) for name, title in programs]
        for program in self.programs:
            self.addCleanup(program.kill)
            s.file("/files/%s.csv" % program.name, b"a,b\n1,2\n", filename=program.name + ".csv")
        browser.config = {
            "startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
            "downloadDir": downloads, "downloadCmdDir": self.program_dir,
            "downloadCmds": {p.name + ".csv": p.command() for p in self.programs},
            "keepAppOnTop": keep_on_top, "quitUrl": s.url("/quit"), "noToolbar": not toolbar,
            "urlWindows": {s.url(path): window for path, window in dict(windows or {}, **{"/start": EXAM}).items()}}
        browser.start()
        browser.wait_for_log("started successfully")
        self.browser = browser
        return browser

    def frame(self, title):
        return wait_until(lambda: next((w for w in self.browser.frames() if window_name(w) == title), None),
                          30, "the window " + title)

    def launch(self, step, program):
        """Releases the step whose download starts the program; waits for its window."""
        earlier = self.browser.count(re.escape("started '%s' (pid " % PROGRAM))
        self.steps.release(step)
        program.wait_ready()
        self.assertEqual(program.file, os.path.join(self.program_dir, program.name + ".csv"))
        wait_until(lambda: len(self.browser.find_log(re.escape("started '%s' (pid " % PROGRAM))) > earlier,
                   20, "the browser to log the start")
        line = self.browser.find_log(re.escape("started '%s' (pid " % PROGRAM))[earlier]
        program.id = int(re.search(r"\(pid (\d+)\)", line).group(1))
        self.assertTrue(program.alive())

    def assert_kept_in_front(self, program, exam):
        """The program is in front of the exam; clicking into the exam page takes
        the focus away, and a keep-on-top round gives it back."""
        def in_front():
            return (active_window() == program.window and above(program.window, exam)
                    and program.focus_events()[-1:] == ["in"])
        wait_until(in_front, 20, "%s in front of the exam" % program.name)
        mark = len(program.focus_events())
        click_at(*EXAM_SPOT)
        wait_until(lambda: program.focus_events()[mark:][:2] == ["out", "in"], 20,
                   "%s to lose the focus to the exam and get it back" % program.name)
        wait_until(in_front, 20, "%s in front of the exam again" % program.name)
        self.browser.wait_for_log("brought to top window '%s'" % program.title)

    def quit(self, step):
        """Releases the step that loads the quit address; the session ends cleanly."""
        self.steps.release(step)
        self.assertEqual(self.browser.wait_exit(30), 0)
        self.assertIn("closing gracefully...", self.browser.log_text())

    def test_keep_on_top_replaces_the_program_and_keeps_the_newest_in_front(self):
        browser = self.start([download("first"), download("second"), QUIT],
                             [("first", "First sheet"), ("second", "Second sheet")], keep_on_top=True)
        exam = self.frame("Exam")
        first, second = self.programs

        self.launch(1, first)
        self.assert_kept_in_front(first, exam)

        self.launch(2, second)
        # The first one was asked to close its window (it may have had work to
        # save) and ended by itself before the second started.
        self.assertIn("closed", first.lines())
        self.assertFalse(first.terminated())
        browser.wait_for_log_starting("program with pid %d ended" % first.id)
        wait_until(lambda: not first.alive(), 20, "the first program to end")
        self.assertFalse(second.terminated())
        # The notice that the program is replaced stays in front until it is read.
        notice = wait_until(lambda: (find_windows("Orvanta Browser") or [None])[0], 20, "the notice")
        wait_until(lambda: active_window() == notice, 20, "the notice to have the keyboard")
        key("Return")
        wait_until(lambda: not find_windows("Orvanta Browser"), 20, "the notice to close")
        self.assert_kept_in_front(second, exam)
        self.assertFalse(browser.has_log_starting("failed to close app"))

        self.quit(3)
        wait_until(second.terminated, 20, "the second program to receive SIGTERM at quit")
        self.assertEqual(first.lines().count("SIGTERM"), 0)

    def test_without_keep_on_top_both_programs_stay_open_until_the_session_ends(self):
        browser = self.start([download("first"), download("second"), LATER, QUIT],
                             [("first", "First sheet"), ("second", "Second sheet")], keep_on_top=False)
        first, second = self.programs
        self.launch(1, first)
        self.launch(2, second)
        # A few keep-on-top periods: nobody is closed and nobody is raised.
        self.steps.release(3)
        self.server.wait_for_request("/later")
        for program in (first, second):
            self.assertTrue(program.alive(), program.name)
            self.assertFalse(program.terminated(), program.name)
        self.assertFalse(browser.has_log_starting("brought to top"))
        self.assertFalse(browser.has_log_starting("failed to bring app to top"))

        self.quit(4)
        for program in (first, second):
            wait_until(program.terminated, 20, "%s to receive SIGTERM at quit" % program.name)
            wait_until(lambda: not program.alive(), 20, "%s to end" % program.name)
        self.assertFalse(browser.has_log_starting("failed to close app"))

    def test_a_program_that_ends_by_itself_is_no_longer_closed_at_quit(self):
        browser = self.start([download("first"), download("second"), QUIT],
                             [("first", "First sheet"), ("second", "Second sheet")], keep_on_top=False)
        first, second = self.programs
        self.launch(1, first)
        self.launch(2, second)
        first.close()
        wait_until(lambda: "closed" in first.lines(), 20, "the first program to close its window")
        browser.wait_for_log_starting("program with pid %d ended" % first.id)

        self.quit(3)
        # Only the program still running is asked to terminate: the one that ended
        # is not looked for any more (asking it would fail with "failed to close app").
        wait_until(second.terminated, 20, "the second program to receive SIGTERM at quit")
        self.assertFalse(first.terminated())
        self.assertFalse(browser.has_log_starting("failed to close app"), browser.log_text())

    def test_a_program_kept_on_top_that_ends_by_itself_is_no_longer_raised(self):
        browser = self.start([download("only"), LATER, QUIT], [("only", "Data sheet")], keep_on_top=True)
        exam = self.frame("Exam")
        (program,) = self.programs
        self.launch(1, program)
        self.assert_kept_in_front(program, exam)
        program.close()
        wait_until(lambda: "closed" in program.lines(), 20, "the program to close its window")
        ended = browser.wait_for_log_starting("program with pid %d ended" % program.id)
        # Until its end is noticed the program may be missed; after that a round
        # that was already under way may miss it once more, and then it is no
        # longer looked for. A few keep-on-top periods go by.
        self.steps.release(2)
        self.server.wait_for_request("/later")
        lines = browser.log_lines()
        missed = [line for line in lines[lines.index(ended):]
                  if "failed to find main window for PID %d" % program.id in line]
        self.assertLessEqual(len(missed), 1, browser.log_text())

        self.quit(3)
        self.assertFalse(program.terminated())
        self.assertFalse(browser.has_log_starting("failed to close app"), browser.log_text())

    def start_with_a_program(self, extra_html="", windows=None, toolbar=False):
        """A session whose downloaded file opened in a program (keepAppOnTop off);
        returns the program and the browser windows."""
        self.start([download("viewer"), QUIT], [("viewer", "Viewer")], keep_on_top=False,
                   extra_html=text_field("exam") + extra_html, windows=windows, toolbar=toolbar)
        browser_windows = [self.frame("Exam")] + [self.frame(w["title"]) for w in (windows or {}).values()]
        (program,) = self.programs
        self.launch(1, program)
        return program, browser_windows

    def toolbar(self):
        """The browser's toolbar strip (an untitled window as wide as the screen), if it shows one."""
        width = screen_size()[0]
        return [w for w in self.browser.frames() if window_name(w) == "" and geometry(w)[2] == width]

    def click_into(self, name, spot, program, browser_windows):
        """The candidate clicks into a browser window's text field while the
        program is in front: every browser window comes in front of the program,
        and the clicked one keeps the keyboard (what is typed arrives there)."""
        activate(program.window)
        wait_until(lambda: active_window() == program.window
                   and all(above(program.window, w) for w in browser_windows), 20,
                   "the program in front of the browser")
        focused = self.server.count("/%s/focused" % name)
        click_at(*spot)
        wait_until(lambda: all(above(w, program.window) for w in browser_windows), 20,
                   "every browser window in front of the program (stacking %s)" % stacking())
        self.server.wait_for_request("/%s/focused" % name, 20, times=focused + 1)
        subprocess.run(["xdotool", "type", "--delay", "50", "abc"], check=True)
        self.server.wait_for_request("/%s/typed/abc" % name, 20)

    def test_clicking_a_browser_window_brings_every_browser_window_in_front(self):
        popup = "/popup"
        self.server.page(popup, "<body>%s</body>" % text_field("popup"))
        program, (exam, popup_window) = self.start_with_a_program(
            extra_html="<script>window.open('%s')</script>" % popup, windows={popup: POPUP})
        for name, spot, window in (("exam", EXAM_SPOT, exam), ("popup", POPUP_SPOT, popup_window)):
            with self.subTest(clicked=name):
                self.click_into(name, spot, program, [exam, popup_window])
                self.assertEqual(active_window(), window)
        self.assertTrue(program.alive())

        self.quit(2)
        wait_until(program.terminated, 20, "the program to receive SIGTERM at quit")

    def test_clicking_a_browser_window_puts_the_toolbar_in_front_of_it(self):
        program, (exam,) = self.start_with_a_program(toolbar=True)
        strip = wait_until(self.toolbar, 20, "the toolbar strip")
        self.click_into("exam", EXAM_SPOT, program, [exam] + strip)
        wait_until(lambda: above(strip[0], exam), 20, "the toolbar in front of the exam window (stacking %s)"
                   % stacking())
        self.assertEqual(active_window(), exam)
        self.quit(2)


if __name__ == "__main__":
    unittest.main()
