"""The log as structured journal entries, and the session's summary as its last
event. The journal here is the test's own: a datagram socket at the journal's
path inside a private mount namespace (the program runs under `unshare -m`
with the test's folder mounted over /run/systemd), and stderr is the journal's
stream (JOURNAL_STREAM names it, as systemd does), so every entry arrives as
libsystemd sends it and a line that also went to stderr would be seen."""

import array
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from harness import EXECUTABLE, BrowserTestCase, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Debug|Info|Warning|Error|Fatal): ")


def parse_entry(data):
    """One datagram of the journal's native protocol: "NAME=value\\n" fields,
    or "NAME\\n", a 64-bit little-endian length, the value's bytes and "\\n"
    for a value that holds a newline. Returns a list of (name, value)."""
    fields = []
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        line = data[at:end]
        if b"=" in line:
            name, value = line.split(b"=", 1)
            at = end + 1
        else:
            name = line
            (length,) = struct.unpack_from("<Q", data, end + 1)
            start = end + 1 + 8
            value = data[start:start + length]
            if data[start + length:start + length + 1] != b"\n":
                raise ValueError("binary field %r not closed by a newline" % name)
            at = start + length + 1
        fields.append((name.decode(), value.decode("utf-8", "replace")))
    return fields


class Journal:
    """A datagram socket at <dir>/journal/socket read on a thread of its own."""

    def __init__(self, directory):
        os.makedirs(os.path.join(directory, "journal"))
        self.path = os.path.join(directory, "journal", "socket")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.settimeout(0.2)
        self._entries = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._stop:
            try:
                data, ancillary, _, _ = self.socket.recvmsg(1 << 20, socket.CMSG_SPACE(4 * 4))
            except socket.timeout:
                continue
            except OSError:
                return
            # A large entry comes as a memory file descriptor instead.
            for level, kind, payload in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fds = array.array("i")
                    fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
                    for fd in fds:
                        with os.fdopen(fd, "rb") as f:
                            data = f.read()
            entry = parse_entry(data)
            with self._lock:
                self._entries.append(entry)

    def entries(self):
        """Every entry so far, each a dict of its fields."""
        with self._lock:
            return [dict(entry) for entry in self._entries]

    def events(self, name):
        return [e for e in self.entries() if e.get("OPL_EVENT") == name]

    def close(self):
        self._stop = True
        self._thread.join(2)
        self.socket.close()


def attach_private_journal(test):
    """Gives test a journal of its own (test.journal) and the program wrapper
    that sends to it (test.wrapper)."""
    test.dir = tempfile.mkdtemp(prefix="opl-journal-")
    test.addCleanup(shutil.rmtree, test.dir, True)
    test.journal = Journal(os.path.join(test.dir, "systemd"))
    test.addCleanup(test.journal.close)
    # The program in a mount namespace of its own that sees the test's
    # folder at /run/systemd, with stderr named as the journal's stream.
    test.wrapper = os.path.join(test.dir, "in-namespace")
    with open(test.wrapper, "w") as f:
        f.write("#!/bin/sh\n"
                "exec unshare --mount --propagation private sh -c '"
                "mount --bind \"$0\" /run/systemd || exit 70\n"
                "JOURNAL_STREAM=$(stat -L -c %%d:%%i /proc/self/fd/2) || exit 71\n"
                "export JOURNAL_STREAM\n"
                "exec \"$@\"' %s %s \"$@\"\n"
                % (os.path.join(test.dir, "systemd"), EXECUTABLE))
    os.chmod(test.wrapper, 0o755)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and os.path.isdir("/run/systemd"),
                     "needs root, unshare and /run/systemd for a private journal socket")
class JournalTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        attach_private_journal(self)

    def session_config(self, browser):
        s = self.server
        downloads = os.path.join(browser.dir, "dl")
        os.makedirs(downloads)
        allowed = ".*127\\.0\\.0\\.1:%d/(start|files/report\\.txt|go)$" % s.port
        browser.config = {"startUrls": [s.url("/start")], "allowedUrlRegexps": [allowed],
                          "urlWindows": {s.url("/start"): WINDOW}, "quitUrl": s.url("/quit"),
                          "downloadDir": downloads, "downloadCmdDir": downloads}
        return downloads

    def test_a_session_arrives_as_entries_with_its_summary_last_and_no_text_line(self):
        s = self.server
        go = threading.Event()
        s.route("/go", lambda _: (200, {"Content-Type": "text/plain"}, "yes" if go.is_set() else "no"))
        s.file("/files/report.txt", b"answers", filename="report.txt")
        # Two refused addresses, one download, then (once the test has seen
        # the download) the quit address.
        s.page("/start", """<body><h1>exam</h1><a id='d' href='/files/report.txt'>file</a><script>
            addEventListener('load', function() {
              setTimeout(function() { location.href = '/forbidden/one' }, 200);
              setTimeout(function() { location.href = '/forbidden/two' }, 600);
              setTimeout(function() { document.getElementById('d').click() }, 1000);
              setInterval(function() {
                fetch('/go').then(function(r) { return r.text() }).then(function(t) {
                  if (t === 'yes') location.href = '/quit';
                });
              }, 200);
            })</script></body>""")
        browser = self.browser()
        downloads = self.session_config(browser)
        browser.start(executable=self.wrapper)
        wait_until(lambda: self.journal.events("download"), 60, "the download's entry")
        go.set()
        self.assertEqual(browser.wait_exit(60), 0)
        wait_until(lambda: self.journal.events("session-end"), 10, "the summary's entry")

        entries = self.journal.entries()
        self.assertEqual({e.get("SYSLOG_IDENTIFIER") for e in entries}, {"orvanta-pallock"})
        sessions = {e.get("OPL_SESSION") for e in entries}
        self.assertEqual(len(sessions), 1, sessions)
        self.assertRegex(sessions.pop(), "^[0-9a-f]{32}$")
        self.assertNotIn("OPL_CONFIG_KEY", entries[-1])

        started = self.journal.events("started")
        self.assertEqual([(e["MESSAGE"], e["PRIORITY"]) for e in started],
                         [("started successfully", "6")])
        blocked = self.journal.events("blocked-url")
        self.assertEqual([(e["OPL_URL"], e["PRIORITY"], e["MESSAGE"]) for e in blocked],
                         [(s.url(p), "4", "blocked URL " + s.url(p))
                          for p in ("/forbidden/one", "/forbidden/two")])
        download = self.journal.events("download")
        self.assertEqual([e["OPL_FILE"] for e in download], [os.path.join(downloads, "report.txt")])
        self.assertEqual(self.journal.events("quit-url")[0]["OPL_URL"], s.url("/quit"))

        summary = entries[-1]
        self.assertEqual(summary.get("OPL_EVENT"), "session-end", summary)
        self.assertEqual({k: summary.get(k) for k in (
            "OPL_STATUS", "OPL_REASON", "OPL_END", "OPL_QUIT_URL", "OPL_BLOCKED", "OPL_DOWNLOADS",
            "OPL_PROGRAMS", "OPL_WEB_PROCESS_ENDS", "OPL_QUIT_PASSWORD_ASKED",
            "OPL_QUIT_PASSWORD_FAILED", "PRIORITY")},
            {"OPL_STATUS": "0", "OPL_REASON": "normal end", "OPL_END": "quit-url",
             "OPL_QUIT_URL": "yes", "OPL_BLOCKED": "2", "OPL_DOWNLOADS": "1", "OPL_PROGRAMS": "0",
             "OPL_WEB_PROCESS_ENDS": "0", "OPL_QUIT_PASSWORD_ASKED": "0",
             "OPL_QUIT_PASSWORD_FAILED": "0", "PRIORITY": "6"})
        self.assertRegex(summary["MESSAGE"],
                         r"^session ended: status 0 \(normal end\), ended by quit-url after \d+ s; "
                         r"blocked addresses 2, downloads 1, programs started 0, web process ends 0, "
                         r"quit password asked 0, refused 0$")
        self.assertRegex(summary.get("OPL_DURATION_SEC", ""), r"^\d+$")

        # The journal's stream (stderr) got none of the lines a second time.
        self.assertEqual([line for line in browser.log_lines() if LOG_LINE.match(line)], [])

    def test_a_crash_arrives_as_its_entry_instead_of_its_text_line(self):
        s = self.server
        s.page("/start", "<body><h1>exam</h1></body>")
        browser = self.browser()
        self.session_config(browser)
        browser.start(executable=self.wrapper)
        wait_until(lambda: self.journal.events("started"), 60, "the started entry")
        os.kill(browser.pid, signal.SIGSEGV)
        self.assertEqual(browser.wait_exit(30), 255)
        crash = self.journal.events("crash")
        self.assertEqual(len(crash), 1, self.journal.entries())
        self.assertEqual({k: crash[0].get(k) for k in ("MESSAGE", "PRIORITY", "OPL_STATUS", "OPL_END")},
                         {"MESSAGE": "signal 11:", "PRIORITY": "3", "OPL_STATUS": "255", "OPL_END": "crash"})
        self.assertEqual(crash[0]["OPL_SESSION"], self.journal.entries()[0]["OPL_SESSION"])
        self.assertFalse(browser.find_log(r" Error: signal 11:"), browser.log_text())
        self.assertTrue(browser.find_log("^Stacktrace: "), browser.log_text())

    def test_without_the_journals_socket_every_line_goes_to_stderr(self):
        self.journal.close()
        os.remove(self.journal.path)
        browser = self.browser({"startUrls": ["http://127.0.0.1:9/x"], "allowedUrls": []})
        browser.start(executable=self.wrapper)
        self.assertEqual(browser.wait_exit(30), 7)
        self.assertTrue(browser.find_log(LOG_LINE.pattern + "inconsistent configuration"),
                        browser.log_text())
        self.assertTrue(browser.find_log(r"Info: session ended: status 7"), browser.log_text())


SYSTEMD_JOURNAL_REMOTE = "/lib/systemd/systemd-journal-remote"
FLEET = os.path.join(os.environ.get("OPL_SOURCE_DIR", "../.."), "docs", "fleet.md")


def fleet_queries():
    """The commands of docs/fleet.md's block that counts the sessions by how
    they ended, each with its comment, continuation lines joined."""
    with open(FLEET, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"```\n(# Sessions by how they ended.*?)```", text, re.S).group(1)
    queries, name = [], None
    for command in re.sub(r"\\\n\s*|\|\n\s*", lambda m: " " if m.group(0).startswith("\\") else "| ",
                          block).splitlines():
        if command.startswith("#"):
            name = command.strip("#: ")
        elif command.strip():
            queries.append((name, command))
    return queries


def export_entry(fields, when_usec, boot, host):
    """One entry in the journal's export format (text values only)."""
    lines = ["__REALTIME_TIMESTAMP=%d" % when_usec, "__MONOTONIC_TIMESTAMP=%d" % when_usec,
             "_BOOT_ID=" + boot, "_HOSTNAME=" + host]
    lines += ["%s=%s" % (name, value) for name, value in fields.items() if "\n" not in value]
    return "\n".join(lines) + "\n\n"


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and os.path.isdir("/run/systemd")
                     and os.path.exists(SYSTEMD_JOURNAL_REMOTE) and shutil.which("jq"),
                     "needs root, unshare, /run/systemd, systemd-journal-remote and jq")
class FleetQueriesTest(BrowserTestCase):
    """The fleet guide's counts, run as printed against a journal file made of
    the entries of real sessions: one per way to end."""

    def setUp(self):
        super().setUp()
        attach_private_journal(self)

    def session(self, config=None, end=None):
        s = self.server
        browser = self.browser(config or {
            "startUrls": [s.url("/start")], "allowedUrls": [s.url("/start")],
            "urlWindows": {s.url("/start"): WINDOW}, "quitUrl": s.url("/quit")})
        browser.start(executable=self.wrapper)
        if end is None:
            return browser.wait_exit(60)
        # The browser itself is the wrapper's last exec; wait for it to run.
        count = len(self.journal.events("started"))
        wait_until(lambda: len(self.journal.events("started")) > count, 60, "the session to start")
        os.kill(browser.pid, end)
        return browser.wait_exit(60)

    def test_every_kind_of_end_is_counted_by_its_query(self):
        s = self.server
        quit_after = threading.Event()
        s.route("/go", lambda _: (200, {"Content-Type": "text/plain"}, "yes" if quit_after.is_set() else "no"))
        s.page("/start", """<body>exam<script>setInterval(function () {
            fetch('/go').then(function (r) { return r.text() }).then(function (t) {
              if (t === 'yes') location.href = '/quit' }) }, 200)</script></body>""")
        self.assertEqual(self.session(end=signal.SIGTERM), 0)
        self.assertEqual(self.session(end=signal.SIGSEGV), 255)
        self.assertEqual(self.session(end=signal.SIGKILL), -signal.SIGKILL)
        self.assertEqual(self.session({"startUrls": [s.url("/elsewhere")], "allowedUrls": []}), 7)
        quit_after.set()
        self.assertEqual(self.session(), 0)
        wait_until(lambda: len(self.journal.events("session-end")) == 3, 10, "the summaries")

        now = int(time.time() * 1e6)
        boot = "0123456789abcdef0123456789abcdef"
        export = "".join(export_entry(entry, now - 1000 + i, boot, "lab-01")
                         for i, entry in enumerate(self.journal.entries()))
        journal_file = os.path.join(self.dir, "remote.journal")
        subprocess.run([SYSTEMD_JOURNAL_REMOTE, "--output=" + journal_file, "-"], input=export.encode(),
                       check=True, capture_output=True, timeout=60)

        results = {}
        for name, command in fleet_queries():
            command = command.replace("-D /var/log/journal/remote", "--file " + journal_file)
            out = subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True, text=True,
                                 timeout=60)
            self.assertEqual(out.returncode, 0, (command, out.stderr))
            results[name] = out.stdout
        self.assertEqual(set(results), {"Sessions by how they ended (quit-url, quit-toolbar, signal, fatal, ...)",
                                        "Crashes", "Failed starts", "Killed sessions"})
        ends = sorted(line.split()[::-1] for line in results.pop(
            "Sessions by how they ended (quit-url, quit-toolbar, signal, fatal, ...)").splitlines())
        self.assertEqual(ends, [["fatal", "1"], ["quit-url", "1"], ["signal", "1"]])
        self.assertEqual({name: int(out) for name, out in results.items()},
                         {"Crashes": 1, "Failed starts": 1, "Killed sessions": 1})


class SummaryTest(BrowserTestCase):
    def test_a_failed_start_ends_with_its_summary_on_stderr(self):
        forbidden = self.server.url("/forbidden")
        browser = self.browser({"startUrls": [forbidden], "allowedUrls": []})
        browser.start()
        self.assertEqual(browser.wait_exit(30), 7)
        lines = [line for line in browser.log_lines() if LOG_LINE.match(line)]
        self.assertRegex(lines[-1], r"Info: session ended: status 7 \(inconsistent configuration\), "
                                    r"ended by fatal after \d+ s; blocked addresses 0, downloads 0, "
                                    r"programs started 0, web process ends 0, quit password asked 0, "
                                    r"refused 0$")
        self.assertIn("Fatal: inconsistent configuration", lines[-3])


if __name__ == "__main__":
    unittest.main()
