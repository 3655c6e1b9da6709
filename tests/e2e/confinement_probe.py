#!/usr/bin/python3
"""A program for a download that finds out what it can reach, for the tests of
program confinement. Started by the browser as

    confinement_probe.py --home DIR --port N --bus ADDRESS --token T FILE

it tries to read DIR/secret.txt and write DIR/planted.txt (the real home), to
fetch /from-program from 127.0.0.1:N, to connect to the D-Bus address, to
connect to the X display and to write beside FILE; it starts a process of its
own in a new session (setsid) that lives until it is killed (its command line
carries T, so the test can find it), writes FILE.report (JSON) and waits for
SIGTERM, after which it writes FILE.terminated and ends."""

import json
import os
import signal
import socket
import subprocess
import sys
import time


def attempt(action):
    try:
        return "ok: %s" % (action() or "")
    except Exception as error:  # what went wrong is the finding
        return "error: %s" % error


def read_home(home):
    with open(os.path.join(home, "secret.txt")) as f:
        return f.read().strip()


def write_home(home):
    with open(os.path.join(home, "planted.txt"), "w") as f:
        f.write("planted by a program for a download\n")


def fetch(port):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET /from-program HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
        return s.recv(64).decode("latin-1").split("\r\n")[0]


def connect_bus(address):
    for entry in address.split(";"):
        kind, _, rest = entry.partition(":")
        keys = dict(item.partition("=")[::2] for item in rest.split(","))
        if kind != "unix":
            continue
        path = keys.get("path") or ("\0" + keys["abstract"] if "abstract" in keys else None)
        if path is None:
            continue
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(path)
            # The bus answers a client's first words.
            s.sendall(b"\0AUTH EXTERNAL %s\r\n" % str(os.getuid()).encode().hex().encode())
            return s.recv(64).decode("latin-1").strip()
    raise RuntimeError("no unix address in %r" % address)


def connect_display():
    number = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    with socket.socket(socket.AF_UNIX) as s:
        s.connect("/tmp/.X11-unix/X" + number)
    return number


def write_folder(path):
    with open(path + ".written", "w") as f:
        f.write("written beside the file\n")


def linger(token):
    while True:
        time.sleep(60)


def main(argv):
    if argv[1] == "--linger":
        linger(argv[2])
        return
    options = dict(zip(argv[1:-1:2], argv[2:-1:2]))
    path = argv[-1]
    home, port, bus = options["--home"], int(options["--port"]), options["--bus"]
    report = {
        "home_read": attempt(lambda: read_home(home)),
        "home_write": attempt(lambda: write_home(home)),
        "network": attempt(lambda: fetch(port)),
        "bus": attempt(lambda: connect_bus(bus)),
        "display": attempt(connect_display),
        "folder_write": attempt(lambda: write_folder(path)),
        "environment": sorted(os.environ),
    }
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--linger", options["--token"]],
                             start_new_session=True, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report["lingering"] = child.pid > 0

    def on_term(*_):
        with open(path + ".terminated", "w") as f:
            f.write("SIGTERM\n")
        sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    with open(path + ".report.tmp", "w") as f:
        json.dump(report, f)
    os.rename(path + ".report.tmp", path + ".report")
    while True:
        signal.pause()


if __name__ == "__main__":
    main(sys.argv)
