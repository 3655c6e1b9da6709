"""The accessibility tree as a screen reader reads it, for the end-to-end tests.

AccessibilityBus starts a private session bus with its own accessibility bus
(at-spi2-core's bus launcher; the registry daemon starts on demand), so that
nothing of it reaches the other tests, which run with NO_AT_BRIDGE=1:

    with AccessibilityBus() as bus:
        run = ToolbarRun(env=bus.env())      # or Browser(...).start(env=...)
        nodes = bus.tree(run.process.pid)    # every object of that program
        node = bus.wait_for(pid, lambda n: n.role == "push button" and n.name == "Quit")
        bus.focused(pid)                     # the object that has the keyboard

Each reading runs this file as a program (python3-pyatspi) in a process of its
own, so no cached name or state of an earlier reading can answer for the
present one.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Node:
    """One object of the tree: role, name, description, states, value."""

    def __init__(self, fields):
        self.path = fields["path"]
        self.role = fields["role"]
        self.name = fields["name"]
        self.description = fields["description"]
        self.states = set(fields["states"])
        self.value = fields.get("value")

    def __repr__(self):
        return "<%s %r %r %s>" % (self.role, self.name, self.description, sorted(self.states))


class AccessibilityBus:
    def __init__(self):
        from harness import wait_until  # pylint: disable=import-outside-toplevel
        self.dir = tempfile.mkdtemp(prefix="opl-a11y-")
        self._processes = []
        config = os.path.join(self.dir, "session.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % os.path.join(self.dir, "session_bus"))
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                "--print-address"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self._processes.append(bus)
        self.session_address = bus.stdout.readline().decode().strip()
        environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.session_address)
        environment.pop("NO_AT_BRIDGE", None)
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        self._processes.append(subprocess.Popen(
            [LAUNCHER, "--launch-immediately"], env=environment, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))

        def address():
            out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                  "--object-path", "/org/a11y/bus", "--method",
                                  "org.a11y.Bus.GetAddress"], env=environment,
                                 capture_output=True, text=True).stdout
            return out.split("'")[1] if "'" in out else None
        self.address = wait_until(address, 20, "the accessibility bus")
        environment["AT_SPI_BUS_ADDRESS"] = self.address
        self._env = environment

    def env(self, base=None):
        """The environment for a program whose tree the test reads."""
        environment = dict(base if base is not None else os.environ)
        environment.pop("NO_AT_BRIDGE", None)
        environment["DBUS_SESSION_BUS_ADDRESS"] = self.session_address
        environment["AT_SPI_BUS_ADDRESS"] = self.address
        return environment

    def tree(self, pid):
        """Every object of the program with this process id, depth first."""
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "dump", str(pid)],
                             env=self._env, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise AssertionError("reading the tree failed: " + out.stderr)
        return [Node(json.loads(line)) for line in out.stdout.splitlines() if line]

    def wait_for(self, pid, predicate, what, timeout=30.0):
        """The first object that satisfies predicate, once there is one."""
        from harness import wait_until  # pylint: disable=import-outside-toplevel
        last = [[]]

        def found():
            last[0] = self.tree(pid)
            return next((n for n in last[0] if predicate(n)), None)
        try:
            return wait_until(found, timeout, what, interval=0.5)
        except AssertionError as error:
            raise AssertionError("%s; the tree: %s" % (error, last[0])) from None

    def focused(self, pid):
        """The object that has the keyboard focus, or None."""
        return next((n for n in reversed(self.tree(pid)) if "focused" in n.states), None)

    def wait_focused(self, pid, predicate, what, timeout=30.0):
        return self.wait_for(pid, lambda n: "focused" in n.states and predicate(n), what, timeout)

    def close(self):
        for process in reversed(self._processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _dump(pid):
    import pyatspi  # pylint: disable=import-outside-toplevel,import-error
    desktop = pyatspi.Registry.getDesktop(0)
    seen = [0]

    def walk(accessible, path, depth):
        if accessible is None or depth > 60 or seen[0] > 5000:
            return
        seen[0] += 1
        fields = {"path": path, "role": accessible.getRoleName(), "name": accessible.name or "",
                  "description": accessible.description or "",
                  "states": [pyatspi.stateToString(s) for s in accessible.getState().getStates()]}
        try:
            value = accessible.queryValue()
            fields["value"] = [value.currentValue, value.minimumValue, value.maximumValue]
        except NotImplementedError:
            pass
        print(json.dumps(fields), flush=True)
        for index in range(accessible.childCount):
            try:
                child = accessible.getChildAtIndex(index)
            except Exception:  # pylint: disable=broad-except  # an object that went away
                continue
            walk(child, "%s/%d" % (path, index), depth + 1)

    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is None or application.get_process_id() != pid:
                continue
        except Exception:  # pylint: disable=broad-except
            continue
        walk(application, str(index), 0)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        _dump(int(sys.argv[2]))
    else:
        sys.exit("usage: accessibility.py dump PID")
