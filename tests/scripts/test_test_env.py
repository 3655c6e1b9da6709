"""scripts/test-env: the private desktop it starts (Xvfb, the window manager,
both D-Bus daemons, PulseAudio) is gone when it returns, whatever the command
did."""

import os
import subprocess
import unittest

SOURCE = os.environ.get("OPL_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TEST_ENV = os.path.join(SOURCE, "scripts", "test-env")

# Runs inside test-env: its folder, the pids of its own children, and the pids
# of every process whose command line names the folder (the buses, the sound
# server), whoever their parent is.
PROBE = r'''
work=$(dirname "$XDG_RUNTIME_DIR")
echo "work $work"
echo "children $(pgrep -d ' ' -P "$PPID")"
echo "named $(pgrep -d ' ' -f -- "$work")"
'''


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def pids(line):
    return [int(p) for p in line.split()[1:] if int(p) != os.getpid()]


class TestEnvTest(unittest.TestCase):
    def run_probe(self, *command):
        result = subprocess.run([TEST_ENV, *command], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)
        return lines, result

    def test_nothing_it_started_is_left_running(self):
        for options in ([], ["--no-wm"]):
            with self.subTest(options=options):
                lines, result = self.run_probe(*options, "sh", "-c", PROBE)
                work = lines["work"]
                children = pids("children " + lines.get("children", ""))
                named = pids("named " + lines.get("named", ""))
                # The probe saw what it must see: both buses and the sound
                # server name the folder, Xvfb is a child.
                self.assertGreaterEqual(len(named), 3, result.stdout)
                self.assertGreaterEqual(len(children), 1, result.stdout)
                left = [pid for pid in set(children + named) if alive(pid)]
                self.assertEqual(left, [], "still running after test-env returned: %s" % [
                    subprocess.run(["ps", "-o", "pid,args", "-p", str(pid)], capture_output=True,
                                   text=True).stdout for pid in left])
                found = subprocess.run(["pgrep", "-a", "-f", "--", work], capture_output=True, text=True)
                self.assertEqual(found.stdout, "")
                self.assertFalse(os.path.exists(work))

    def test_the_commands_status_is_its_own(self):
        failed = subprocess.run([TEST_ENV, "--no-wm", "sh", "-c", "exit 3"], capture_output=True,
                                timeout=120)
        self.assertEqual(failed.returncode, 3)


if __name__ == "__main__":
    unittest.main()
