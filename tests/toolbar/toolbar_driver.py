"""Drives tests/toolbar/toolbar_harness (the real toolbar with a fake host) on
the virtual display of scripts/test-env, for the end-to-end tests in tests/e2e.

    with ToolbarRun("--network", "Home,secured,connected") as run:
        run.wait_for_match(r"WiFi signal strength is \\d+%")
        state = run.dump()                 # what the widgets show
        click_centre(state.buttons["network"])
        run.destroy(); run.wait_exit()

ToolbarRun is a ProgramRun (tests/e2e/program_run.py): the log, waits for
lines, the exit status and the windows work as they do for the browser.

Also: a private Xvfb of any size (PrivateDisplay), a python3-dbusmock UPower
on the system bus (UPowerMock), pactl helpers, and screen crops to compare.
Waiting is fine; nothing here asserts on speed.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  pylint: disable=wrong-import-position

from harness import wait_until  # noqa: E402,F401  pylint: disable=wrong-import-position

HARNESS = os.path.join(harness.BINARY_DIR, "tests", "toolbar_harness")
# Nothing listens on the discard port of the loopback: every check is offline.
CLOSED_ENDPOINT = "127.0.0.1:9"
RECT = r"x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+)"


def rect_of(match, first):
    return tuple(int(match.group(i)) for i in range(first, first + 4))


class Dump:
    """One "dump" answer: the widgets as a person sees them."""

    def __init__(self, lines):
        self.buttons, self.enabled, self.bitmaps = {}, {}, {}
        self.strip = self.icon = self.clock = self.clock_area = self.clock_needs = None
        self.loading_shown = self.loading = None
        self.networks = self.selection = self.network_popup_shown = self.network_popup = None
        self.slider = self.slider_shown = self.slider_popup = None
        self.prompt_lines = self.prompt_ok = None  # the open quit password prompt
        self.layout_shown = self.layout = self.layout_label = self.layout_name = None
        for line in lines:
            if m := re.search(r"harness: strip " + RECT + r" icon=(\d+)", line):
                self.strip, self.icon = rect_of(m, 1), int(m.group(5))
            elif m := re.search(r"harness: button (\w+) " + RECT + r" enabled=(\d)", line):
                self.buttons[m.group(1)] = rect_of(m, 2)
                self.enabled[m.group(1)] = m.group(6) == "1"
            elif m := re.search(r"harness: bitmap (\w+) " + RECT, line):
                self.bitmaps[m.group(1)] = rect_of(m, 2)
            elif m := re.search(r"harness: clock area " + RECT + r" needs w=(\d+) h=(\d+)", line):
                self.clock_area = rect_of(m, 1)
                self.clock_needs = (int(m.group(5)), int(m.group(6)))
            elif m := re.search(r"harness: clock (.*)$", line):
                self.clock = m.group(1)
            elif m := re.search(r"harness: loading shown=(\d) " + RECT, line):
                self.loading_shown, self.loading = m.group(1) == "1", rect_of(m, 2)
            elif m := re.search(r"harness: network list \[(.*)\] selection=(-?\d+) shown=(\d) " + RECT, line):
                self.networks = m.group(1).split("|")
                self.selection = int(m.group(2))
                self.network_popup_shown = m.group(3) == "1"
                self.network_popup = rect_of(m, 4)
            elif m := re.search(r"harness: layout shown=(\d) " + RECT + r" label=(.*) name=(.*)$", line):
                self.layout_shown, self.layout = m.group(1) == "1", rect_of(m, 2)
                self.layout_label, self.layout_name = m.group(6), m.group(7)
            elif m := re.search(r"harness: quit prompt \[(.*)\] ok=(\d)", line):
                self.prompt_lines = m.group(1).split("|")
                self.prompt_ok = m.group(2) == "1"
            elif m := re.search(r"harness: volume slider value=(\d+) shown=(\d) " + RECT, line):
                self.slider, self.slider_shown = int(m.group(1)), m.group(2) == "1"
                self.slider_popup = rect_of(m, 3)

    @property
    def selected_network(self):
        return self.networks[self.selection] if self.networks and self.selection >= 0 else None


class ToolbarRun(harness.ProgramRun):
    """One run of the harness; commands go to its standard input."""

    what = "the harness"

    def __init__(self, *args, env=None, display=None, program=HARNESS):
        super().__init__()
        environment = dict(env if env is not None else os.environ)
        # Never the public endpoint: a closed loopback port unless a test names its server.
        environment.setdefault("OPL_CONNECTIVITY_CHECK", CLOSED_ENDPOINT)
        if display is not None:
            environment["DISPLAY"] = display
        self._spawn([program, *args], environment, stdin=subprocess.PIPE)
        self.wait_for_match(r"harness: ready|harness: bad argument")
        if display is None:
            # Clicks and crops find the strip only once the window manager has
            # mapped it and moved it to the bottom of the screen.
            wait_until(self.windows, 20, "the toolbar window")
            height = harness.screen_size()[1]
            last = [None]

            def at_bottom():
                last[0] = self.dump().strip
                return last[0][1] + last[0][3] == height
            try:
                wait_until(at_bottom, 20, "the strip at the bottom of the screen")
            except AssertionError as error:
                raise AssertionError("%s: at %s; X says %s" % (
                    error, last[0], [harness.geometry(w) for w in self.windows()])) from None

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()

    def dump(self):
        start = len(self.log_lines())
        self.send("dump")
        end, _ = self.wait_for_match(r"harness: dump end", start)
        return Dump(self.log_lines()[start:end])

    def wait_for_refresh(self, count=1):
        """Returns after `count` more indicator refreshes have run."""
        start = len(self.log_lines())
        for _ in range(count):
            start, _ = self.wait_for_match(r"toolbar refresh took", start)
            start += 1

    def advance(self, ms):
        """Moves the quit prompt's clock on; nothing waits for real."""
        self.send("advance %d" % ms)

    def destroy(self):
        self.send("destroy")


class _Process:
    """A helper process ended by close() or at the end of a with block."""

    def close(self):
        self.process.terminate()
        self.process.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PrivateDisplay(_Process):
    """An Xvfb of its own size, without window manager. It keeps its resources
    (xrdb) when its last client leaves."""

    def __init__(self, size):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number


class UPowerMock(_Process):
    """UPower played by python3-dbusmock on the system bus of scripts/test-env."""

    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--template", "upower"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "true" in gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                           "/org/freedesktop/DBus", "--method",
                                           "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.UPower"),
                   20, "UPower on the bus")

    def set_battery(self, state, percentage, present=True):
        """state: 1 charging, 2 discharging, 4 fully charged (UPower's numbers)."""
        gdbus("--dest", "org.freedesktop.UPower", "--object-path", "/org/freedesktop/UPower", "--method",
              "org.freedesktop.DBus.Mock.SetupDisplayDevice", "2" if present else "0", str(state),
              "%.1f" % percentage, "%.1f" % percentage, "100.0", "0.0", "0", "0",
              "true" if present else "false", "", "1")



class PulseServer(_Process):
    """A PulseAudio server of its own with one null sink, on a socket in a
    private runtime folder: a test may stop, continue or end it without
    touching the server of scripts/test-env. `address` is its PULSE_SERVER."""

    def __init__(self, runtime=None, volume="40%"):
        self.runtime = runtime or tempfile.mkdtemp(prefix="opl-pulse-")
        os.chmod(self.runtime, 0o700)
        self.address = "unix:" + os.path.join(self.runtime, "native")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, PULSE_SERVER=self.address)
        # Off the session bus, where the server of scripts/test-env holds PulseAudio's name.
        server_env = dict(env, DBUS_SESSION_BUS_ADDRESS="disabled:", DISPLAY="")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
             "-L", "module-null-sink sink_name=opl_private",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s" % self.address[5:]],
            env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = env
        wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0,
                   20, "the private PulseAudio server")
        subprocess.run(["pactl", "set-default-sink", "opl_private"], env=env, check=True)
        subprocess.run(["pactl", "set-sink-volume", "opl_private", volume], env=env, check=True)

    def stop(self):
        """SIGSTOP: the socket still accepts connections, nothing answers."""
        self.process.send_signal(signal.SIGSTOP)

    def cont(self):
        self.process.send_signal(signal.SIGCONT)

    def close(self):
        self.cont()
        super().close()


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--system", *args], capture_output=True, text=True,
                          check=True).stdout


def pactl(*args):
    return subprocess.run(["pactl", *args], capture_output=True, text=True, check=True).stdout


def sink_volume_percent(sink="opl_null"):
    """The loudest channel in percent of normal, as the toolbar reads it."""
    values = [int(v) for v in re.findall(r":\s+(\d+) /", pactl("get-sink-volume", sink))]
    return (max(values) * 100 + 655) // 65536


def sink_muted(sink="opl_null"):
    return "Mute: yes" in pactl("get-sink-mute", sink)


def crop(image, rect):
    """The pixels of a screen rectangle, comparable with ==."""
    x, y, w, h = rect
    return tuple(image.pixel(px, py) for py in range(y, y + h) for px in range(x, x + w))


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def click_centre(rect):
    # Come in from outside, so the control sees the pointer enter before the
    # click even when the pointer already rested there when its window appeared.
    x, y = centre(rect)
    move_pointer(x, max(y - rect[3], 0))
    harness.click(x, y)


def move_pointer(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)


def show_network_list(run):
    """Opens the network pop-up (if needed); the dump that shows it open."""
    return _show_popup(run, "network", lambda d: (d.network_popup_shown, d.network_popup))


def show_volume_slider(run):
    """Opens the volume pop-up (if needed); the dump that shows it open."""
    return _show_popup(run, "volume", lambda d: (d.slider_shown, d.slider_popup))


def _show_popup(run, button, popup_of):
    # A pop-up that was shown may hide by itself (5 s after the pointer left it)
    # at any moment, so a hidden pop-up is clicked open again while waiting.
    last = [run.dump()]
    clicked = [None]

    def shown():
        last[0] = run.dump()
        visible, rect = popup_of(last[0])
        if visible and placed(rect, last[0].buttons[button]):
            return last[0]
        if not visible and (clicked[0] is None or time.monotonic() - clicked[0] > 2):
            click_centre(last[0].buttons[button])
            clicked[0] = time.monotonic()
        return None
    try:
        return wait_until(shown, 20, "the %s pop-up to show" % button)
    except AssertionError as error:
        raise AssertionError("%s: shown=%s at %s, button at %s" % (
            error, *popup_of(last[0]), last[0].buttons[button])) from None


def placed(popup, button):
    """Whether a shown pop-up has reached its place on the screen (the window
    manager maps it first and moves it after): its bottom on the button's top."""
    return popup[1] + popup[3] == button[1]


def choose_network(run, entry):
    """Picks an entry of the network list the way a person does: open the
    list, drop it down, move to the entry with the arrow keys, press Return."""
    state = show_network_list(run)
    target = state.networks.index(entry)
    click_centre(state.network_popup)

    def combo_menu():
        for wid in run.windows():
            if "_NET_WM_WINDOW_TYPE_COMBO" in harness.xprop(wid, "_NET_WM_WINDOW_TYPE"):
                return wid
        return None
    wait_until(combo_menu, 20, "the list to drop down")
    # The keyboard, not a click: near the bottom of the screen GTK shows the
    # list scrolled, with arrows, so entries have no fixed place.
    # Home highlights the first entry wherever the pointer rests.
    for key in ["Home"] + ["Down"] * target + ["Return"]:
        subprocess.run(["xdotool", "key", "--delay", "150", key], check=True)
    wait_until(lambda: not combo_menu(), 20, "the list to close")


def wait_for_dialog(title, timeout=20.0):
    """The X window of the visible dialog with this title, once it is there."""
    return wait_until(lambda: (harness.find_windows(title) or [None])[0], timeout, "dialog " + title)


def wait_dialog_gone(title, timeout=20.0):
    wait_until(lambda: not harness.find_windows(title), timeout, "dialog %s to close" % title)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def press(*keys):
    harness.key(*keys)


def wait_screen_change(rect, before, timeout=20.0):
    """The crop of rect once it differs from before."""
    def changed():
        now = crop(harness.screenshot(), rect)
        return now if now != before else None
    return wait_until(changed, timeout, "the screen at %s to change" % (rect,), interval=0.2)


def wait_screen_equal(rect, expected, timeout=20.0):
    def equal():
        return crop(harness.screenshot(), rect) == expected
    return wait_until(equal, timeout, "the screen at %s to show the expected picture" % (rect,), interval=0.2)


def screenshot():
    return harness.screenshot()


def now_hhmm():
    return time.strftime("%H:%M")
