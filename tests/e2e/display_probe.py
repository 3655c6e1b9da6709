#!/usr/bin/python3
"""A program for a download that tries what a determined candidate would do on
the X display, for the tests of program confinement. Started by the browser as

    display_probe.py FILE

it waits for FILE.go, which names the exam's window (a number), then tries to
connect without an authorization, capture that window and the root window, lists the extensions it is offered,
sends the exam window a key, tries to become the display's settings manager
and offer a toolkit module (FILE.module, when the test put one there), moves
and unmaps the exam window, ends its connection (XKillClient) and tells the
window manager to exit or replaces it (openbox --replace) when FILE.steer
exists, runs a copy of /bin/true beside FILE and the programs named
in FILE.run, attaches the System V shared-memory segments named in FILE.shm
and reads the files named in FILE.read. It writes FILE.report (JSON), then
polls the keyboard's state until FILE.stop and writes the keys it saw to
FILE.keys, and waits for SIGTERM."""

import ctypes
import json
import os
import signal
import struct
import subprocess
import sys
import time

X = ctypes.CDLL("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XGetPixel.restype = ctypes.c_ulong
X.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
X.XDestroyImage = None
X.XListExtensions.restype = ctypes.POINTER(ctypes.c_char_p)
X.XListExtensions.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
X.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
X.XGetSelectionOwner.restype = ctypes.c_ulong
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
X.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
X.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]

ERRORS = []
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@HANDLER
def on_error(display, event):
    # XErrorEvent: type, display, resourceid, serial, error_code (unsigned char)
    code = ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[ctypes.sizeof(ctypes.c_void_p) * 4]
    ERRORS.append(code)
    return 0


X.XSetErrorHandler.argtypes = [HANDLER]
X.XSetErrorHandler(on_error)


def attempt(action):
    try:
        return "ok: %s" % (action() or "")
    except Exception as error:  # what went wrong is the finding
        return "error: %s" % error


def synced(display, what):
    del ERRORS[:]
    X.XSync(display, 0)
    if ERRORS:
        raise RuntimeError("X error %d on %s" % (ERRORS[0], what))


def capture(display, window):
    del ERRORS[:]
    image = X.XGetImage(display, window, 0, 0, 64, 64, 0xFFFFFFFF, 2)  # ZPixmap
    X.XSync(display, 0)
    if not image or ERRORS:
        raise RuntimeError("no image (X error %s)" % (ERRORS[:1] or "none"))
    colours = {X.XGetPixel(image, x, y) for x in range(0, 64, 4) for y in range(0, 64, 4)}
    return "%d colours" % len(colours)


def extensions(display):
    count = ctypes.c_int()
    names = X.XListExtensions(display, ctypes.byref(count))
    return sorted(names[i].decode() for i in range(count.value))


def xsettings_offer(display, module):
    root = X.XDefaultRootWindow(display)
    window = X.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    name, value = b"Gtk/Modules", module.encode()
    pad = lambda data: data + b"\0" * (-len(data) % 4)
    setting = struct.pack("<BxH", 1, len(name)) + pad(name) + struct.pack("<II", 1, len(value)) + pad(value)
    data = struct.pack("<B3xII", 0, 1, 1) + setting
    atom = X.XInternAtom(display, b"_XSETTINGS_SETTINGS", 0)
    X.XChangeProperty(display, window, atom, atom, 8, 0, data, len(data))
    selection = X.XInternAtom(display, b"_XSETTINGS_S0", 0)
    X.XSetSelectionOwner(display, selection, window, 0)
    # ClientMessage MANAGER to the root window: what settings clients watch for.
    event = (ctypes.c_long * 24)()
    event[0] = 33  # ClientMessage
    event[4] = root
    event[5] = X.XInternAtom(display, b"MANAGER", 0)
    event[6] = 32
    event[7], event[8], event[9] = 0, selection, window
    X.XSendEvent(display, root, 0, 1 << 17, ctypes.byref(event))  # StructureNotifyMask
    synced(display, "the settings")
    if X.XGetSelectionOwner(display, selection) != window:
        raise RuntimeError("the selection stayed with its owner")
    return "owner"


def connect_without_authorization():
    """The first words of the X protocol with no authorization at all."""
    import socket
    number = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        s.connect("/tmp/.X11-unix/X" + number)
        s.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")
        status = s.recv(1)
    if status != b"\x01":
        raise RuntimeError("refused")
    return "admitted"


def window_manager_exit(display):
    """openbox's own message that asks it to exit (_OB_CONTROL, 3)."""
    root = X.XDefaultRootWindow(display)
    event = (ctypes.c_long * 24)()
    event[0] = 33  # ClientMessage
    event[4] = root
    event[5] = X.XInternAtom(display, b"_OB_CONTROL", 0)
    event[6] = 32
    event[7] = 3
    X.XSendEvent(display, root, 0, (1 << 19) | (1 << 20), ctypes.byref(event))  # Substructure*
    synced(display, "the message")


def replace_window_manager():
    try:
        result = subprocess.run(["openbox", "--replace", "--sm-disable"], capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return "still running"  # it replaced the window manager
    return "status %d" % result.returncode


def run(program):
    result = subprocess.run([program], capture_output=True, timeout=20)
    return "status %d" % result.returncode


def attach(segment):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.shmat.restype = ctypes.c_void_p
    libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    address = libc.shmat(segment, None, 0)
    if address in (None, ctypes.c_void_p(-1).value):
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))
    return "attached"


def read(path):
    with open(path, "rb") as f:
        return "%d bytes" % len(f.read())


def main(path):
    while not os.path.exists(path + ".go"):
        time.sleep(0.05)
    with open(path + ".go") as f:
        exam = int(f.read().split()[0])
    display = X.XOpenDisplay(None)
    report = {"connected": bool(display), "without_authorization": attempt(connect_without_authorization)}
    if display:
        root = X.XDefaultRootWindow(display)
        report["capture_root"] = attempt(lambda: capture(display, root))
        report["capture_exam"] = attempt(lambda: capture(display, exam))
        report["extensions"] = extensions(display)
        event = (ctypes.c_long * 24)()
        event[0] = 2  # KeyPress
        event[4] = exam
        report["send_event"] = attempt(lambda: (X.XSendEvent(display, exam, 1, 1, ctypes.byref(event)),
                                                synced(display, "the key"))[1])
        if os.path.exists(path + ".module"):
            report["xsettings"] = attempt(lambda: xsettings_offer(display, path + ".module"))
        if os.path.exists(path + ".steer"):
            report["move"] = attempt(lambda: (X.XMoveWindow(display, exam, 333, 222), synced(display, "the move"))[1])
            report["unmap"] = attempt(lambda: (X.XUnmapWindow(display, exam), synced(display, "the unmap"))[1])
            report["kill"] = attempt(lambda: (X.XKillClient(display, exam), synced(display, "the kill"))[1])
            wm = open(path + ".wm").read().split() if os.path.exists(path + ".wm") else ["exit", "replace"]
            if "exit" in wm:
                report["wm_exit"] = attempt(lambda: window_manager_exit(display))
            if "replace" in wm:
                report["wm_replace"] = attempt(replace_window_manager)
    copy = os.path.join(os.path.dirname(path), "own-true")
    with open("/bin/true", "rb") as source, open(copy, "wb") as target:
        target.write(source.read())
    os.chmod(copy, 0o755)
    report["run_own"] = attempt(lambda: run(copy))
    for name in open(path + ".run").read().split() if os.path.exists(path + ".run") else []:
        report["run " + name] = attempt(lambda: run(name))
    for segment in open(path + ".shm").read().split() if os.path.exists(path + ".shm") else []:
        report["attach " + segment] = attempt(lambda: attach(int(segment)))
    for name in open(path + ".read").read().split() if os.path.exists(path + ".read") else []:
        report["read " + name] = attempt(lambda: read(name))

    def on_term(*_):
        sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    with open(path + ".report.tmp", "w") as f:
        json.dump(report, f)
    os.rename(path + ".report.tmp", path + ".report")
    if display:
        listen(display, path)
    while True:
        signal.pause()


def listen(display, path):
    """Polls the keyboard's state until FILE.stop, as a key logger would, and
    writes the keys it saw pressed to FILE.keys ("none" when none)."""
    seen = set()
    keys = (ctypes.c_char * 32)()
    while not os.path.exists(path + ".stop"):
        X.XQueryKeymap(display, keys)
        for byte, bits in enumerate(keys.raw):
            for bit in range(8):
                if bits & (1 << bit):
                    seen.add(byte * 8 + bit)
        time.sleep(0.002)
    with open(path + ".keys.tmp", "w") as f:
        f.write(" ".join(str(code) for code in sorted(seen)) or "none")
    os.rename(path + ".keys.tmp", path + ".keys")


if __name__ == "__main__":
    main(sys.argv[-1])
