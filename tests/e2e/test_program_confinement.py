"""Programs started for downloads run confined: the probe program
(confinement_probe.py) opens the downloaded file and reports what it could
reach. Confined, it cannot read or change the real home folder, reach a
loopback server or the session bus, and sees only a clean environment, while
it can still write beside its file and reach the display; what it starts in a
session of its own ends with the session, whether the session ends by the quit
address or by SIGTERM. With confinePrograms off the same program reaches all
of it (which shows the probe finds what it looks for). Without a usable
bubblewrap the program is not started at all, and --check says so beforehand.

The home folder and the download folders lie outside /tmp here (under the build
folder), so that only the private home hides the home."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest
import uuid

from harness import BINARY_DIR, EXECUTABLE, Browser, Server, wait_until

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "confinement_probe.py")
WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
# PWD is the working folder, which bubblewrap sets to its folder.
ALLOWED_ENVIRONMENT = {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "LANG", "PWD"}
SECRET = "the candidate's own notes"


def processes_with(token):
    """Process ids whose command line holds token (not zombies)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read()
            with open("/proc/%s/stat" % entry) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if token.encode() in command and state != "Z":
            found.append(int(entry))
    return found


class ConfinementTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.quit_gate = threading.Event()
        self.addCleanup(self.quit_gate.set)

        def hold(path):
            self.quit_gate.wait(120)
            return 200, {"Content-Type": "text/plain"}, "go"
        self.server.route("/go", hold)
        self.server.route("/from-program", lambda path: (200, {"Content-Type": "text/plain"}, "reached"))
        self.server.file("/files/sheet.csv", b"a,b\n1,2\n", filename="sheet.csv")
        # The download starts in a frame; the page leaves for the quit address
        # when the test lets it.
        self.server.page("/start", "<body><h1>exam</h1><iframe src='/files/sheet.csv'></iframe>"
                         "<script>fetch('/go').then(function() { location.href = '/quit' })</script></body>")
        self.token = "opl-probe-" + uuid.uuid4().hex
        self.addCleanup(self.kill_leftovers)

    def kill_leftovers(self):
        for pid in processes_with(self.token):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def start(self, executable=None, **config):
        top = tempfile.mkdtemp(prefix="opl-confine-", dir=BINARY_DIR)
        self.addCleanup(shutil.rmtree, top, True)
        browser = Browser({}, keep_home=top)
        self.addCleanup(browser.cleanup)
        self.home = browser.home
        with open(os.path.join(self.home, "secret.txt"), "w") as f:
            f.write(SECRET + "\n")
        self.folder = os.path.join(top, "programs")
        os.makedirs(self.folder)
        s = self.server
        command = [PROBE, "--home", self.home, "--port", str(s.port),
                   "--bus", os.environ["DBUS_SESSION_BUS_ADDRESS"], "--token", self.token, "$FILE"]
        browser.config = dict({"startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                               "downloadDir": os.path.join(top, "dl"), "downloadCmdDir": self.folder,
                               "downloadCmds": {"sheet.csv": command}, "quitUrl": s.url("/quit"),
                               "urlWindows": {s.url("/start"): WINDOW}}, **config)
        os.makedirs(browser.config["downloadDir"])
        browser.start(executable=executable)
        self.browser = browser
        self.file = os.path.join(self.folder, "sheet.csv")
        return browser

    def report(self):
        wait_until(lambda: os.path.exists(self.file + ".report"), 60, "the probe's report")
        with open(self.file + ".report") as f:
            return json.load(f)

    def lingering(self):
        return [pid for pid in processes_with(self.token) if self._is_lingering(pid)]

    @staticmethod
    def _is_lingering(pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return b"--linger" in f.read().split(b"\0")
        except OSError:
            return False

    def assert_confined(self, report):
        self.assertTrue(report["home_read"].startswith("error"), report["home_read"])
        self.assertFalse(os.path.exists(os.path.join(self.home, "planted.txt")))
        self.assertTrue(report["network"].startswith("error"), report["network"])
        self.assertEqual(self.server.count("/from-program"), 0)
        self.assertTrue(report["bus"].startswith("error"), report["bus"])
        self.assertTrue(report["display"].startswith("ok"), report["display"])
        self.assertEqual(report["folder_write"], "ok: ")
        self.assertTrue(os.path.exists(self.file + ".written"))
        names = set(report["environment"])
        self.assertIn("DISPLAY", names)
        self.assertEqual({n for n in names if not n.startswith("LC_")} - ALLOWED_ENVIRONMENT, set(),
                         report["environment"])

    def test_a_confined_program_reaches_only_its_folder_and_the_display_and_ends_with_the_quit(self):
        browser = self.start()
        report = self.report()
        self.assert_confined(report)
        self.assertTrue(report["lingering"])
        wait_until(self.lingering, 20, "the process the probe started with setsid")
        browser.wait_for_match(r" Info: pid \d+ runs confined: only %s writable, no network(, |$)" % re.escape(self.folder))

        self.quit_gate.set()
        self.assertEqual(browser.wait_exit(30), 0)
        wait_until(lambda: os.path.exists(self.file + ".terminated"), 20, "the probe to get SIGTERM")
        wait_until(lambda: not processes_with(self.token), 20,
                   "nothing the probe started to be left (have %s)" % processes_with(self.token))

    def test_the_end_by_sigterm_also_ends_what_the_program_started(self):
        browser = self.start()
        self.report()
        wait_until(self.lingering, 20, "the process the probe started with setsid")
        browser.process.send_signal(signal.SIGTERM)
        browser.wait_for_log("received signal SIGTERM, ending the session")
        browser.wait_exit(30)
        wait_until(lambda: os.path.exists(self.file + ".terminated"), 20, "the probe to get SIGTERM")
        wait_until(lambda: not processes_with(self.token), 20,
                   "nothing the probe started to be left (have %s)" % processes_with(self.token))

    def test_a_browser_that_dies_takes_the_sandbox_with_it(self):
        # As after a crash: no orderly end, no SIGTERM for the program.
        browser = self.start()
        self.report()
        wait_until(self.lingering, 20, "the process the probe started with setsid")
        os.kill(browser.pid, signal.SIGKILL)
        browser.wait_exit(30)
        wait_until(lambda: not processes_with(self.token), 20,
                   "nothing the probe started to be left (have %s)" % processes_with(self.token))
        self.assertFalse(os.path.exists(self.file + ".terminated"))

    def test_the_network_can_be_given_back(self):
        browser = self.start(programNetwork=True)
        report = self.report()
        self.assertRegex(report["network"], r"^ok: HTTP/1\.[01] 200 OK$")
        self.server.wait_for_request("/from-program")
        # Everything else stays closed.
        self.assertTrue(report["home_read"].startswith("error"), report["home_read"])
        self.assertTrue(report["bus"].startswith("error"), report["bus"])
        browser.wait_for_match(r" Info: pid \d+ runs confined: only %s writable, with the network(, |$)" % re.escape(self.folder))
        self.quit_gate.set()
        self.assertEqual(browser.wait_exit(30), 0)

    def test_unconfined_the_program_has_the_whole_account(self):
        browser = self.start(confinePrograms=False)
        report = self.report()
        self.assertEqual(report["home_read"], "ok: " + SECRET)
        self.assertTrue(os.path.exists(os.path.join(self.home, "planted.txt")))
        self.assertRegex(report["network"], r"^ok: HTTP/1\.[01] 200 OK$")
        self.assertTrue(report["bus"].startswith("ok: OK "), report["bus"])
        self.assertIn("DBUS_SESSION_BUS_ADDRESS", report["environment"])
        browser.wait_for_log("programs for downloads run unconfined (confinePrograms is off)")
        lingering = wait_until(self.lingering, 20, "the process the probe started with setsid")
        self.quit_gate.set()
        self.assertEqual(browser.wait_exit(30), 0)
        wait_until(lambda: os.path.exists(self.file + ".terminated"), 20, "the probe to get SIGTERM")
        # What it started in a session of its own is beyond the session's reach.
        self.assertEqual(self.lingering(), lingering)


class WithoutBubblewrapTest(unittest.TestCase):
    """The browser runs where /usr/bin/bwrap cannot be executed: a mount
    namespace of its own with an empty, non-executable file over it."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="opl-nobwrap-")
        cls.empty = os.path.join(cls.top, "empty")
        open(cls.empty, "w").close()
        cls.wrapper = os.path.join(cls.top, "without-bwrap")
        with open(cls.wrapper, "w") as f:
            f.write("#!/bin/sh\nexec unshare --mount --propagation private sh -c "
                    "'mount --bind \"$0\" /usr/bin/bwrap && exec \"$@\"' %s \"$@\"\n" % cls.empty)
        os.chmod(cls.wrapper, 0o755)
        cls.browser_wrapper = os.path.join(cls.top, "orvanta-pallock-without-bwrap")
        with open(cls.browser_wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (cls.wrapper, EXECUTABLE))
        os.chmod(cls.browser_wrapper, 0o755)
        probe = subprocess.run([cls.wrapper, "/usr/bin/test", "-x", "/usr/bin/bwrap"])
        if probe.returncode != 1:
            raise unittest.SkipTest("cannot hide bubblewrap here (needs unshare and mount)")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def test_the_program_is_not_started_and_check_warns(self):
        server = Server()
        self.addCleanup(server.stop)
        server.file("/files/sheet.csv", b"a,b\n", filename="sheet.csv")
        server.page("/start", "<body><iframe src='/files/sheet.csv'></iframe></body>")
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        folder = os.path.join(browser.dir, "programs")
        os.makedirs(folder)
        started = os.path.join(folder, "started")
        browser.config = {"startUrls": [server.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                          "downloadDir": folder, "downloadCmdDir": folder,
                          "downloadCmds": {"sheet.csv": ["/usr/bin/touch", started]},
                          "urlWindows": {server.url("/start"): WINDOW}}
        browser.write_config()
        check = subprocess.run([self.wrapper, EXECUTABLE, "--check", browser.config_path],
                               capture_output=True, text=True, env=dict(os.environ, HOME=browser.home))
        self.assertIn("warning: /confinePrograms: bubblewrap cannot run here (cannot run /usr/bin/bwrap: "
                      "Permission denied); programs for downloads and of the toolbar will not start", check.stdout)

        browser.start(executable=self.browser_wrapper)
        browser.wait_for_log("message box: Failed to launch the third party application.")
        line = browser.wait_for_log_starting("failed to launch '/usr/bin/touch'")
        self.assertIn("bubblewrap cannot run here, so the program would run unconfined: "
                      "cannot run /usr/bin/bwrap: Permission denied", line)
        self.assertTrue(os.path.exists(os.path.join(folder, "sheet.csv")))
        self.assertFalse(os.path.exists(started))
        self.assertFalse(browser.has_log_starting("started '/usr/bin/touch'"))


if __name__ == "__main__":
    unittest.main()
