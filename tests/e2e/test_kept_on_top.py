"""A program kept on top (keepAppOnTop) that a candidate works in as on any
desktop: its non-modal dialog and the window last used keep the keyboard while
keep-on-top runs, the exam's own dialogs (the upload picker, the quit prompt)
come above it and take the keys, its maximised window ends above the toolbar,
a new file asks it to close before it is replaced, and a program started
through a launcher script is found.

The program is tests/kept_program (GTK, like the office suites it stands for),
started by the browser for a downloaded file, confined unless a test says
otherwise. It logs what happens to it to a file of its own beside the file:
its windows, the focus, the text of its fields, close requests."""

import hashlib
import os
import re
import subprocess
import unittest

import test_other_programs as other
from harness import (BINARY_DIR, Browser, Server, find_windows, frame_geometry, geometry, screen_size,
                     screenshot, wait_until, window_name)

PROGRAM = os.path.join(BINARY_DIR, "tests", "kept_program")
EXAM = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
PLACE = ("560", "150")  # the program's main window overlaps the exam's right part
EXAM_SPOT = (150, 350)  # inside the exam page, outside every program window
PICKER = "Choose a File to Upload"
QUIT_PROMPT = "Quit Orvanta Proctorium"
PAUSED = "keep-on-top waits: a dialog of ours is open"


class KeptProgram:
    """One start of tests/kept_program, followed through its log file."""

    def __init__(self, directory, name, title, options=()):
        self.name, self.title, self.options = name, title, list(options)
        self.log = os.path.join(directory, name + ".log")

    def command(self, program=PROGRAM):
        return [program, "--log", self.log, "--title", self.title, "--place", *PLACE,
                *self.options, "$FILE"]

    def lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def window(self, name="main"):
        prefix = "window %s " % name
        return int(next(l for l in self.lines() if l.startswith(prefix))[len(prefix):], 16)

    def focus(self):
        """The window of the program that last got the keyboard."""
        focus = [l.split()[1] for l in self.lines() if l.startswith("focus ")]
        return focus[-1] if focus else None

    def texts(self, name):
        """What the field of that window held, change by change."""
        prefix = "text %s " % name
        return [l[len(prefix):] for l in self.lines() if l.startswith(prefix) or l == prefix.strip()]

    def wait_ready(self):
        wait_until(lambda: "ready" in self.lines(), 30, "%s to show its windows" % self.name)
        return self


def type_slowly(text, delay_ms):
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)


class KeptOnTopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(PROGRAM, os.X_OK):
            raise AssertionError("%s is missing: build the target kept_program" % PROGRAM)

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def start(self, programs, actions, extra_html="", command=None, base_env=None, **config):
        """programs: KeptProgram options per download NAME.csv; the exam page runs
        actions step by step (steps of its own: a test may start several sessions)."""
        s = self.server
        self.steps = other.Steps(s)
        self.addCleanup(self.steps.release_all)
        s.page("/start", "<body style='background:#fff'><h1>exam</h1>%s%s</body>"
               % (extra_html, other.step_script(actions)))
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        downloads = os.path.join(browser.dir, "dl")
        self.program_dir = os.path.join(browser.dir, "programs")
        os.makedirs(downloads)
        os.makedirs(self.program_dir)
        self.programs = [KeptProgram(self.program_dir, name, title, options)
                         for name, title, options in programs]
        for program in self.programs:
            s.file("/files/%s.csv" % program.name, b"a,b\n1,2\n", filename=program.name + ".csv")
        browser.config = dict({
            "startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
            "downloadDir": downloads, "downloadCmdDir": self.program_dir,
            "downloadCmds": {p.name + ".csv": (command or p.command)() for p in self.programs},
            "keepAppOnTop": True, "quitUrl": s.url("/quit"),
            "urlWindows": {s.url("/start"): EXAM}}, **config)
        browser.start(base_env=base_env)
        browser.wait_for_log("started successfully")
        self.browser = browser
        self.exam = wait_until(lambda: next((w for w in browser.frames() if window_name(w) == "Exam"), None),
                               30, "the exam window")
        return browser

    def launch(self, step, program):
        self.steps.release(step)
        return program.wait_ready()

    def bring_back(self, program, expected_focus, spot=EXAM_SPOT):
        """The candidate clicks into the exam; a keep-on-top round brings the
        program back with the keyboard in expected_focus."""
        mark = self.browser.count(re.escape("brought to top window"))
        other.click_at(*spot)
        wait_until(lambda: other.above(self.exam, program.window()), 20, "the exam in front")
        wait_until(lambda: self.browser.count(re.escape("brought to top window")) > mark, 20,
                   "a keep-on-top round to bring the program back")
        wait_until(lambda: program.focus() == expected_focus and other.above(program.window(), self.exam),
                   20, "the keyboard back in the program's %s (it is in %s)" % (expected_focus, program.focus()))

    def assert_typed_into(self, program, name, text):
        """Typed over five keep-on-top rounds, text arrives whole in the field of
        window name and nothing reaches the program's other fields."""
        type_slowly(text, 5500 // len(text))
        wait_until(lambda: text in program.texts(name), 20, "%r in the %s field (log %s)"
                   % (text, name, program.lines()))
        for field in ("main", "dialog", "second"):
            if field != name:
                self.assertEqual(program.texts(field), [], field)

    def test_the_dialog_keeps_the_keyboard_while_the_program_is_kept_on_top(self):
        self.start([("sheet", "Data sheet", ["--dialog"])], [other.download("sheet")])
        program = self.launch(1, self.programs[0])
        self.bring_back(program, "dialog")
        self.assertTrue(other.above(program.window("dialog"), program.window("main")))
        self.assert_typed_into(program, "dialog", "Zed1234")
        self.assertEqual(program.focus(), "dialog")
        # The round that brought it back is the only one that said so.
        self.assertEqual(self.browser.count(re.escape("brought to top window 'Find'")), 1,
                         self.browser.log_text())

    def test_the_window_used_last_stays_active(self):
        self.start([("sheets", "Two sheets", ["--second"])], [other.download("sheets")])
        program = self.launch(1, self.programs[0])
        for used in ("second", "main", "second"):
            with self.subTest(used=used):
                other.click_at(*self.field_spot(program.window(used)))
                wait_until(lambda: program.focus() == used, 20, "the keyboard in " + used)
                self.bring_back(program, used)
        self.assert_typed_into(program, "second", "abcde")

    def field_spot(self, window):
        x, y, w, h = geometry(window)
        return x + w // 2, y + h // 2

    def test_the_upload_picker_comes_above_the_program_and_takes_the_keys(self):
        # A large upload button in the exam's lower left, beside the program.
        picker_page = ("<input id='f' type='file' style='position:fixed;left:0;top:300px;"
                       "width:300px;height:150px' onchange=\"fetch('/uploaded/' + this.files[0].name)\">")
        self.start([("sheet", "Data sheet", [])], [other.download("sheet")], extra_html=picker_page)
        program = self.launch(1, self.programs[0])
        heading = (150, 120)  # the exam's heading, above the button
        self.bring_back(program, "main", heading)
        other.click_at(150, 400)
        picker = wait_until(lambda: (find_windows(PICKER) or [None])[0], 20, "the upload picker")
        mark = self.browser.count(re.escape(PAUSED))
        # Two keep-on-top rounds go by without raising the program.
        wait_until(lambda: self.browser.count(re.escape(PAUSED)) >= mark + 2, 20, "two rounds")
        self.assertTrue(other.above(picker, program.window()), other.stacking())
        self.assertEqual(other.active_window(), picker)
        subprocess.run(["xdotool", "key", "--delay", "200", "Home", "Return"], check=True)
        self.server.wait_for_request("/uploaded/sheet.csv", 20)
        self.assertEqual(program.texts("main"), [], "no key reached the program")
        # Raising resumes once the picker has gone: the program comes back.
        self.bring_back(program, "main", heading)

    def check_fitted_above_the_toolbar(self, **config):
        self.start([("wide", "Wide sheet", ["--maximised"])], [other.download("wide")],
                   noToolbar=False, **config)
        program = self.launch(1, self.programs[0])
        width = screen_size()[0]
        strip = wait_until(lambda: next((w for w in self.browser.frames() if window_name(w) == ""
                                         and geometry(w)[2] == width), None), 30, "the toolbar strip")
        strip_top = geometry(strip)[1]

        def fitted():
            x, y, w, h = frame_geometry(program.window())
            return y + h == strip_top and w == width
        wait_until(fitted, 20, "the maximised window to end above the toolbar (frame %s, strip at %d)"
                   % (frame_geometry(program.window()), strip_top))

    def test_a_maximised_window_ends_above_the_toolbar(self):
        for kiosk in (False, True):
            with self.subTest(kiosk=kiosk):
                self.check_fitted_above_the_toolbar(kioskMode=kiosk)
                self.browser.kill()

    def test_a_new_file_asks_the_program_to_close_before_replacing_it(self):
        self.start([("first", "First sheet", []), ("second", "Second sheet", [])],
                   [other.download("first"), other.download("second")])
        first = self.launch(1, self.programs[0])
        second = self.programs[1]
        self.steps.release(2)
        # The candidate is told; the program is asked the way its close button asks.
        notice = wait_until(lambda: (find_windows("Orvanta Browser") or [None])[0], 20, "the notice")
        wait_until(lambda: "delete main" in first.lines(), 20, "the close request")
        second.wait_ready()
        # The new program's window does not take the keyboard from the notice.
        wait_until(lambda: other.active_window() == notice, 20, "the notice to keep the keyboard")
        self.assertTrue(other.above(notice, second.window()), other.stacking())
        self.assertNotIn("SIGTERM", first.lines())
        log = self.browser.log_text()
        ended = log.index("ended (status 0)")
        self.assertLess(log.index("asked window 'First sheet' to close"), ended)
        self.assertLess(ended, log.rindex("started '%s'" % PROGRAM), "the second starts after the first ended")

    def test_a_program_started_by_a_launcher_script_is_found_and_raised(self):
        script = os.path.join(self.scripts_dir(), "launcher.sh")
        with open(script, "w") as f:
            # The shell stays the parent: the window belongs to its child.
            f.write("#!/bin/sh\n\"%s\" \"$@\"\nexit $?\n" % PROGRAM)
        os.chmod(script, 0o755)
        # Unconfined: confined, every process of the sandbox counts anyway (and
        # only the configured program itself may run there from outside the
        # system's folders, so the script could not start ours).
        self.start([("sheet", "Data sheet", [])], [other.download("sheet"), other.QUIT],
                   command=lambda: self.programs[0].command(script), confinePrograms=False)
        program = self.launch(1, self.programs[0])
        self.addCleanup(self.kill_program, program)
        self.bring_back(program, "main")
        self.assertFalse(self.browser.has_log("failed to find main window"), self.browser.log_text())
        # The session's end reaches the program behind the script too.
        self.steps.release(2)
        self.assertEqual(self.browser.wait_exit(30), 0, self.browser.log_text())
        wait_until(lambda: self.outer_pid(program) is None, 20, "the program to end")

    def kill_program(self, program):
        pid = self.outer_pid(program)
        if pid is not None:
            os.kill(pid, 9)

    @staticmethod
    def scripts_dir():
        """Beside the build's programs: a place the sandbox shows and runs from."""
        directory = os.path.join(BINARY_DIR, "tests", "kept-on-top-scripts")
        os.makedirs(directory, exist_ok=True)
        return directory

    def test_the_quit_prompt_keeps_the_keyboard(self):
        password = "exam over"
        self.start([("sheet", "Data sheet", [])], [other.download("sheet")], noToolbar=False,
                   quitPasswordHash=hashlib.sha256(password.encode()).hexdigest())
        program = self.launch(1, self.programs[0])
        self.bring_back(program, "main")
        width = screen_size()[0]
        strip = wait_until(lambda: next((w for w in self.browser.frames() if window_name(w) == ""
                                         and geometry(w)[2] == width), None), 30, "the toolbar strip")
        other.click_at(*self.quit_button(strip))
        prompt = wait_until(lambda: (find_windows(QUIT_PROMPT) or [None])[0], 20, "the quit prompt")
        wait_until(lambda: other.active_window() == prompt, 20, "the prompt to take the keyboard")
        # Typed over several keep-on-top rounds, the password reaches the prompt only.
        type_slowly(password, 300)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertEqual(self.browser.wait_exit(30), 10, self.browser.log_text())
        self.assertIn(PAUSED, self.browser.log_text())
        self.assertEqual(program.texts("main"), [])

    def test_a_screen_reader_reads_the_confined_program(self):
        from accessibility import AccessibilityBus  # pylint: disable=import-outside-toplevel
        bus = AccessibilityBus()
        self.addCleanup(bus.close)
        self.start([("sheet", "Data sheet", [])], [other.download("sheet")], base_env=bus.env())
        program = self.launch(1, self.programs[0])
        pid = wait_until(lambda: self.outer_pid(program), 20, "the program's process")
        frame = bus.wait_for(pid, lambda n: n.role == "frame" and n.name == "Data sheet",
                             "the confined program's window in the accessibility tree")
        self.assertEqual(frame.name, "Data sheet")
        self.assertIn("pid %d runs confined" % self.browser_child(), self.browser.log_text())

    def browser_child(self):
        line = self.browser.find_log(re.escape("started '%s' (pid " % PROGRAM))[0]
        return int(re.search(r"\(pid (\d+)\)", line).group(1))

    @staticmethod
    def outer_pid(program):
        """The program's process as we number it (inside its sandbox it has another)."""
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read().split(b"\0")
            except OSError:
                continue
            if command[0] == PROGRAM.encode() and program.log.encode() in command:
                return int(entry)
        return None

    def quit_button(self, strip):
        """The quit button is the red one at the right end of the strip."""
        x, y, w, h = geometry(strip)

        def red_pixels():
            image = screenshot()
            points = [(px, py) for px in range(x + w - 160, x + w, 2) for py in range(y, y + h, 2)
                      if (lambda r, g, b: r > 150 and g < 90 and b < 90)(*image.pixel(px, py))]
            return points or None
        points = wait_until(red_pixels, 20, "the red quit button")
        return (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))


if __name__ == "__main__":
    unittest.main()
