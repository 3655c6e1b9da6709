"""ProgramRun: one run of a program of this project (orvanta-pallock, the
toolbar harness) on the virtual display, its log (stderr) collected line by
line. harness.Browser and toolbar_driver.ToolbarRun derive from it.

    run.log_lines(), run.log_text()
    run.has_log(text)                      # a line whose whole message is text
    run.has_log_starting(text)             # a line whose message starts with text
    run.find_log(pattern, start=0)         # lines matching the regex
    run.count(pattern, start=0)            # how many match
    run.wait_for_log(text, start=0) -> the first line whose message is text
    run.wait_for_log_starting(text, start=0) -> the first whose message starts with it
    run.wait_for_match(pattern, start=0) -> (index, match) of the first line
                                            from index start matching the regex
    run.wait_exit(timeout) -> exit status; run.running(); run.kill()
    run.windows(visible=True) -> X window ids of the process (xdotool --pid)
    use as a context manager: close() at the end.

A wait fails with the log in its message, also when the program ends before
the awaited line. Set OPL_E2E_ECHO to see the log as it comes.
Waiting is fine; nothing here asserts on speed.

Log matches are anchored to the whole message (the text after "Level: "):
has_log("downloaded file") is not satisfied by "failed to rename downloaded
file: ...". has_log_starting and wait_for_log_starting match the start of a
message, for the lines whose end varies. The regular-expression matches
(find_log, count, wait_for_match) search the whole line; anchor them there.

Every deadline (wait_until, the waits here, wait_exit) is multiplied by
deadline_scale(): the machine's load per core at the moment of the wait, or
OPL_TEST_DEADLINE_SCALE when set, so that a busy machine gets more time and a
quiet one fails as soon as before.
"""

import os
import re
import signal
import subprocess
import threading
import time


# "2027-01-03 01:02:03.456 Info: message"; a line without the prefix (GTK's own
# warnings) is its own message.
_MESSAGE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ (?:Debug|Info|Warning|Error|Fatal): (.*)$")


def message_of(line):
    found = _MESSAGE.match(line)
    return found.group(1) if found else line


def deadline_scale():
    """1 on a quiet machine, up to 4 when every core has a few runnable tasks."""
    fixed = os.environ.get("OPL_TEST_DEADLINE_SCALE")
    if fixed:
        return max(1.0, float(fixed))
    # The cores this test may run on (a run pinned with taskset has fewer than
    # the machine), not every core of the machine.
    cores = len(os.sched_getaffinity(0)) or 1
    per_core = os.getloadavg()[0] / cores
    return max(1.0, min(4.0, 1.0 + 1.5 * per_core))


def start_xvfb(screen="1024x768x24", *options):
    """An X server of the caller's own on a number it picks itself (-noreset, so
    that the last client leaving does not reset it): (process, DISPLAY name)."""
    reader, writer = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", screen, "-nolisten", "tcp",
                                "-noreset", *options], pass_fds=(writer,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(writer)
    with os.fdopen(reader, "rb") as f:
        number = f.readline().strip()
    if not number:
        process.kill()
        process.wait()
        raise AssertionError("Xvfb did not start")
    return process, ":" + number.decode()


def wait_until(predicate, timeout=20.0, what="condition", interval=0.05):
    deadline = time.monotonic() + timeout * deadline_scale()
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            # A callable says what it waited for at the moment it gave up.
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(interval)


class ProgramRun:
    # Names the program in failure messages.
    what = "the program"

    def __init__(self):
        self.process = None
        self._lines = []
        self._lock = threading.Lock()
        self._reader = None
        self._own_group = False

    def _spawn(self, command, env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               own_group=False):
        """Starts command with its stderr collected. With own_group the process
        leads a process group of its own, and kill() ends the whole group (the
        helpers it started with it)."""
        with self._lock:
            self._lines = []
        self._own_group = own_group
        self.process = subprocess.Popen(command, env=env, stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE, start_new_session=own_group)
        self._reader = threading.Thread(target=self._read, args=(self.process.stderr,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._lock:
                self._lines.append(line)
            if os.environ.get("OPL_E2E_ECHO"):
                print("    |", line, flush=True)

    @property
    def pid(self):
        return self.process.pid

    # --- the log -------------------------------------------------------------

    def log_lines(self):
        with self._lock:
            return list(self._lines)

    def log_text(self):
        return "\n".join(self.log_lines())

    def has_log(self, text):
        """Whether a line's whole message is text."""
        return any(message_of(line) == text for line in self.log_lines())

    def has_log_starting(self, text):
        """Whether a line's message starts with text."""
        return any(message_of(line).startswith(text) for line in self.log_lines())

    def find_log(self, pattern, start=0):
        regex = re.compile(pattern)
        return [line for line in self.log_lines()[start:] if regex.search(line)]

    def count(self, pattern, start=0):
        return len(self.find_log(pattern, start))

    def wait_for_log(self, text, start=0, timeout=30.0):
        """The first line from index start whose whole message is text."""
        _, line = self._wait_for_line(lambda line: line if message_of(line) == text else None, start,
                                      timeout, "log line %r" % text)
        return line

    def wait_for_log_starting(self, text, start=0, timeout=30.0):
        """The first line from index start whose message starts with text."""
        _, line = self._wait_for_line(lambda line: line if message_of(line).startswith(text) else None,
                                      start, timeout, "log line starting %r" % text)
        return line

    def wait_for_match(self, pattern, start=0, timeout=30.0):
        """(index, match) of the first line from index start that matches the regex."""
        return self._wait_for_line(re.compile(pattern).search, start, timeout,
                                   "log line %r" % pattern)

    def _wait_for_line(self, test, start, timeout, what):
        def first():
            for index, line in enumerate(self.log_lines()[start:], start):
                found = test(line)
                if found:
                    return index, found
            return None

        def found():
            result = first()
            if result is None and self.process.poll() is not None:
                # The last lines may still be on their way through the pipe.
                self._reader.join(2)
                result = first()
                if result is None:
                    raise AssertionError("%s ended (status %s) before %s"
                                         % (self.what, self.process.returncode, what))
            return result
        try:
            return wait_until(found, timeout, what)
        except AssertionError as error:
            raise AssertionError("%s\n--- log ---\n%s" % (error, self.log_text())) from None

    # --- the process ---------------------------------------------------------

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=30.0):
        timeout *= deadline_scale()
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s still running after %.0fs\n--- log ---\n%s"
                                 % (self.what, timeout, self.log_text())) from None
        self._reader.join(5)
        return status

    def kill(self):
        if self.running():
            try:
                if self._own_group:
                    os.killpg(self.process.pid, signal.SIGKILL)
                else:
                    self.process.kill()
            except ProcessLookupError:
                pass
            self.process.wait(10)
        if self.process is not None:
            if self._reader is not None:
                self._reader.join(5)
            for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
                if stream:
                    try:
                        stream.close()
                    except OSError:
                        pass

    def close(self):
        self.kill()

    def windows(self, visible=True):
        command = ["xdotool", "search"]
        if visible:
            command.append("--onlyvisible")
        command += ["--pid", str(self.pid)]
        out = subprocess.run(command, capture_output=True, text=True).stdout
        return [int(w) for w in out.split() if w.strip()]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
