"""End-to-end harness: the real program on the virtual display, against pages
served from 127.0.0.1.

Run the tests inside scripts/test-env (it provides DISPLAY, private buses and
audio); OPL_BINARY_DIR names the build folder that holds orvanta-pallock.

Server -- a threaded HTTP server on 127.0.0.1 with an ephemeral port:
    server = Server()                      # started at once; server.stop()
    server.page("/a", "<html>...")         # text/html (or content_type=...)
    server.file("/f.txt", b"...", filename="f.txt")   # attachment download
    server.redirect("/r", "/b", code=302)  # Location: target (path or URL)
    gate = server.gated_file("/g", first, rest, filename)  # rest after gate.set()
    gate = server.broken_file("/b", first, filename)  # connection breaks after gate.set()
    server.chunked_file("/c", [b"..", None], filename)  # chunked; None breaks the connection
    server.route("/x", handler)            # handler(path) -> (status, headers, body)
                                           # (a Range request gets its part, status 206)
    server.url("/a")                       # "http://127.0.0.1:PORT/a"
    server.requests()                      # every request path, in order (POST too, body dropped)
    server.headers("/a")                   # headers of the last request for /a
    server.count("/a"); server.wait_for_request("/a", timeout=20)

Browser -- one run of orvanta-pallock with a private HOME and cache folder; a
ProgramRun (program_run.py: the log, waiting for lines, the exit, windows):
    b = Browser(config)         # dict written as config.json in b.dir
                                # (noToolbar defaults to true here; set it false for the toolbar)
    b.start(args=(), env=None)  # "-l debug --log-colorless" come first (log_level="info"
                                # for another level); env: extra variables
                                # (base_env=dict replaces the test's own environment;
                                # executable=path runs another copy of the program)
    b.environment(extra=None)   # the environment a start uses (its HOME, cache, runtime folder)
    b.wait_for_log("started successfully", timeout=30) -> the line
    b.has_log(text), b.find_log(pattern), b.log_lines(), b.log_text()
    b.wait_exit(timeout=30) -> exit status; b.kill()
    b.windows(visible=True) -> X window ids of the program (xdotool --pid)
    b.frames(); b.wait_for_frames(n, timeout) -> managed top-level windows
    b.stdout (once it has ended), b.cache_dir, b.dir, b.home
    use as a context manager to kill and clean up at the end.

X helpers (module functions, any window):
    geometry(wid) -> (x, y, w, h) of the client area on screen
    frame_geometry(wid) -> the same including the window manager's frame
    xprop(wid, name) -> the property's text or "" ; window_name(wid)
    max_size(wid) -> (w, h) from WM_NORMAL_HINTS or None
    find_windows(name) -> ids of visible windows whose title is name
    x_clients() -> how many clients the X server has
    web_processes(pid) -> ids of the engine's web processes below pid
    key(*keys, window=None); click(x, y)
    screenshot(path=None, display=None) -> Image (width, height, pixel(x, y) -> (r, g, b))
    wait_until(predicate, timeout, what) -> the predicate's value

Waiting is fine; nothing here asserts on speed.
"""

import ctypes
import http.server
import json
import os
import re
import shutil
import socket
import socketserver
import subprocess
import tempfile
import threading
import unittest

from program_run import ProgramRun, wait_until  # noqa: F401  (wait_until is used by the tests)

SOURCE_DIR = os.environ.get("OPL_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("OPL_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
EXECUTABLE = os.path.join(BINARY_DIR, "orvanta-pallock")


# --- HTTP server -------------------------------------------------------------

class Server:
    def __init__(self):
        self._routes = {}
        self._requests = []
        self._headers = {}
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path = self.path
                with server._lock:
                    server._requests.append(path)
                    server._headers[path] = dict(self.headers.items())
                    route = server._routes.get(path) or server._routes.get(path.split("?")[0])
                gate = None
                if route is None:
                    status, headers, body = 404, {"Content-Type": "text/plain"}, b"not found"
                else:
                    status, headers, body, *rest = route(path)
                    gate = rest[0] if rest else None
                chunks = body if isinstance(body, list) else [body]
                chunks = [c.encode() if isinstance(c, str) else c for c in chunks]
                # Byte ranges, as every web server serves them: the engine's
                # media player reads files in parts and seeks.
                ranged = re.match(r"bytes=(\d*)-(\d*)$", self.headers.get("Range", ""))
                if ranged and status == 200 and len(chunks) == 1 and chunks[0] and gate is None \
                        and "Content-Length" not in headers and "Transfer-Encoding" not in headers:
                    whole = chunks[0]
                    first = int(ranged.group(1)) if ranged.group(1) else \
                        max(0, len(whole) - int(ranged.group(2) or 0))
                    last = int(ranged.group(2)) if ranged.group(1) and ranged.group(2) else len(whole) - 1
                    last = min(last, len(whole) - 1)
                    if first > last:
                        status, chunks = 416, [b""]
                        headers = dict(headers, **{"Content-Range": "bytes */%d" % len(whole)})
                    else:
                        status, chunks = 206, [whole[first:last + 1]]
                        headers = dict(headers, **{"Content-Range": "bytes %d-%d/%d" % (first, last, len(whole))})
                chunked = headers.get("Transfer-Encoding") == "chunked"
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                if "Content-Length" not in headers and not chunked:
                    self.send_header("Content-Length", str(sum(len(c) for c in chunks if c)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                for i, chunk in enumerate(chunks):
                    if i > 0 and gate is not None:
                        gate.wait(60)
                    if chunk is None:  # the connection breaks here
                        if chunked:  # inside a chunk: its size, then part of it
                            self.wfile.write(b"1000\r\n" + b"-" * 100)
                            self.wfile.flush()
                        self.close_connection = True
                        self.connection.shutdown(socket.SHUT_RDWR)
                        return
                    try:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk) if chunked else chunk)
                        self.wfile.flush()
                    except OSError:
                        return
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
                    self.wfile.flush()

            def do_POST(self):
                # The body is read and dropped; the request is logged and
                # answered like a GET of the same path.
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                self.do_GET()

            def log_message(self, *args):
                pass

        class ThreadedServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._httpd = ThreadedServer(("127.0.0.1", 0), Handler)
        self.port = self._httpd.server_address[1]
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def route(self, path, handler):
        with self._lock:
            self._routes[path] = handler

    def page(self, path, html, content_type="text/html; charset=utf-8"):
        self.route(path, lambda _: (200, {"Content-Type": content_type}, html))

    def file(self, path, data, filename=None, content_type="application/octet-stream"):
        headers = {"Content-Type": content_type}
        if filename is not None:
            headers["Content-Disposition"] = 'attachment; filename="%s"' % filename
        self.route(path, lambda _: (200, headers, data))

    def gated_file(self, path, first, rest, filename):
        """A download that sends `first`, then waits until the returned event
        is set before sending `rest`."""
        gate = threading.Event()
        headers = {"Content-Type": "application/octet-stream",
                   "Content-Disposition": 'attachment; filename="%s"' % filename}
        self.route(path, lambda _: (200, headers, [first, rest], gate))
        return gate

    def broken_file(self, path, first, filename):
        """A download whose connection breaks after `first`, once the returned
        event is set, although its length promised more."""
        gate = threading.Event()
        headers = {"Content-Type": "application/octet-stream", "Content-Length": str(len(first) * 4),
                   "Content-Disposition": 'attachment; filename="%s"' % filename}
        self.route(path, lambda _: (200, headers, [first, None], gate))
        return gate

    def chunked_file(self, path, chunks, filename):
        """A download sent in chunks, without a length; a None among them breaks
        the connection there, inside a chunk (its size is sent, then part of
        its bytes)."""
        headers = {"Content-Type": "application/octet-stream", "Transfer-Encoding": "chunked",
                   "Content-Disposition": 'attachment; filename="%s"' % filename}
        self.route(path, lambda _: (200, headers, chunks))

    def redirect(self, path, target, code=302):
        location = target if "://" in target else self.url(target)
        self.route(path, lambda _: (code, {"Location": location}, b""))

    def requests(self):
        with self._lock:
            return list(self._requests)

    def headers(self, path):
        """The headers of the last request for path (None when none came)."""
        with self._lock:
            return self._headers.get(path)

    def count(self, path):
        return sum(1 for p in self.requests() if p == path)

    def wait_for_request(self, path, timeout=20.0, times=1):
        return wait_until(lambda: self.count(path) >= times, timeout, "request " + path)

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# --- the program -------------------------------------------------------------

class Browser(ProgramRun):
    def __init__(self, config, keep_home=None):
        super().__init__()
        self.config = config
        self.dir = keep_home or tempfile.mkdtemp(prefix="opl-e2e-")
        self.home = os.path.join(self.dir, "home")
        self.cache_dir = os.path.join(self.dir, "cache", "orvanta-pallock-cache")
        os.makedirs(self.home, exist_ok=True)
        self.config_path = os.path.join(self.dir, "config.json")
        self.stdout = None
        self._owns_dir = keep_home is None

    def write_config(self, text=None):
        # Tests about windows and pages run without the toolbar unless their
        # configuration asks for it; the toolbar's own tests set noToolbar false.
        config = dict(self.config)
        config.setdefault("noToolbar", True)
        with open(self.config_path, "w") as f:
            f.write(text if text is not None else json.dumps(config, indent=2))

    def environment(self, extra=None, base=None):
        """The environment the program runs in: this run's home, cache and
        runtime folders (one session lock per run folder, as per account) over
        base (the test's own environment unless given)."""
        env = dict(base if base is not None else os.environ)
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({
            "HOME": self.home,
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_DOWNLOAD_DIR": os.path.join(self.dir, "downloads"),
            "XDG_RUNTIME_DIR": runtime,
        })
        # The toolbar's connectivity check never leaves the machine in tests:
        # port 9 on loopback refuses, so the toolbar shows offline.
        env.setdefault("OPL_CONNECTIVITY_CHECK", "127.0.0.1:9")
        env.update(extra or {})
        return env

    def start(self, args=(), config_text=None, config_path=None, executable=None, env=None,
              base_env=None, log_level="debug"):
        """env: variables set for the program on top of the test's own (or on
        top of base_env, which replaces the test's own)."""
        self.write_config(config_text)
        env = self.environment(env, base_env)
        command = [executable or EXECUTABLE, "-l", log_level, "--log-colorless", *args,
                   config_path or self.config_path]
        # A group of its own: kill() ends the engine's helper processes with it.
        self._spawn(command, env, stdout=subprocess.PIPE, own_group=True)
        self._out_reader = threading.Thread(target=self._drain, daemon=True)
        self._out_reader.start()
        return self

    def wait_for_clean_cache(self, timeout=15.0):
        """After the session's end: the cache folder holds nothing but "Local
        Storage" once the engine's last process has gone too (the program
        cleans once more after it)."""
        wait_until(lambda: set(os.listdir(self.cache_dir)) <= {"Local Storage"}, timeout,
                   "nothing but Local Storage in the cache folder")

    def _drain(self):
        self.stdout = self.process.stdout.read().decode("utf-8", "replace")

    def frames(self, visible=True):
        """The program's top-level frames: visible windows that the window
        manager manages (they carry _NET_WM_PID and a WM_CLASS)."""
        result = []
        for wid in self.windows(visible):
            if "WM_STATE" in xprop(wid, "WM_STATE") or not visible:
                result.append(wid)
        return result

    def wait_for_frames(self, count, timeout=30.0):
        return wait_until(lambda: (lambda f: f if len(f) >= count else None)(self.frames()),
                          timeout, "%d window(s)" % count)

    def cleanup(self):
        self.kill()
        if self._owns_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def close(self):
        self.cleanup()


# --- X helpers ---------------------------------------------------------------

class BrowserTestCase(unittest.TestCase):
    """A loopback server per test, and browsers that are cleaned up with it."""

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def browser(self, config=None, keep_home=None):
        browser = Browser(config or {}, keep_home=keep_home)
        self.addCleanup(browser.cleanup)
        return browser


def _run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


def xprop(wid, name):
    out = _run("xprop", "-id", str(wid), name)
    return "" if "not found" in out or "no such atom" in out else out.strip()


def window_name(wid):
    return _run("xdotool", "getwindowname", str(wid)).strip()


def geometry(wid):
    out = _run("xwininfo", "-id", str(wid))
    values = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("w", "Width"), ("h", "Height")):
        match = re.search(label + r":\s+(-?\d+)", out)
        values[key] = int(match.group(1)) if match else None
    return values["x"], values["y"], values["w"], values["h"]


def frame_extents(wid):
    out = xprop(wid, "_NET_FRAME_EXTENTS")
    match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in match.groups()) if match else (0, 0, 0, 0)


def frame_geometry(wid):
    x, y, w, h = geometry(wid)
    left, right, top, bottom = frame_extents(wid)
    return x - left, y - top, w + left + right, h + top + bottom


def max_size(wid):
    out = xprop(wid, "WM_NORMAL_HINTS")
    match = re.search(r"program specified maximum size:\s*(\d+) by (\d+)", out)
    return (int(match.group(1)), int(match.group(2))) if match else None


def motif_hints(wid):
    """(flags, functions, decorations) of _MOTIF_WM_HINTS, or None."""
    out = xprop(wid, "_MOTIF_WM_HINTS")
    numbers = re.findall(r"0x[0-9a-fA-F]+|\d+", out.split("=", 1)[1]) if "=" in out else []
    if len(numbers) < 3:
        return None
    values = [int(n, 0) for n in numbers]
    return values[0], values[1], values[2]


def find_windows(name):
    out = _run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name))
    return [int(w) for w in out.split()]


def web_processes(pid):
    """Ids of the engine's live web processes below pid (one that ended and is
    not reaped yet is left out: a busy machine reaps late)."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,stat=,comm="], capture_output=True, text=True).stdout
    children, names, ended = {}, {}, set()
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            children.setdefault(int(parts[1]), []).append(int(parts[0]))
            names[int(parts[0])] = parts[3]
            if parts[2].startswith(("Z", "X")):
                ended.add(int(parts[0]))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            if names[child].startswith("WebKitWebProces") and child not in ended:
                found.append(child)
    return found


def x_clients():
    """How many clients the X server has now (the X-Resource extension)."""
    x11 = ctypes.CDLL("libX11.so.6")
    xres = ctypes.CDLL("libXRes.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the display")
    count, clients = ctypes.c_int(), ctypes.c_void_p()
    try:
        if not xres.XResQueryClients(ctypes.c_void_p(display), ctypes.byref(count), ctypes.byref(clients)):
            raise AssertionError("the X server has no X-Resource extension")
        x11.XFree(clients)
    finally:
        x11.XCloseDisplay(ctypes.c_void_p(display))
    return count.value - 1  # without this query's own connection


def key(*keys, window=None):
    command = ["xdotool", "key"]
    if window is not None:
        command += ["--window", str(window)]
    subprocess.run(command + list(keys), check=True)


def click(x, y, button=1):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)], check=True)


def activate(wid):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], capture_output=True)


class Image:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def colours(self, x, y, w, h, step=4):
        return {self.pixel(px, py) for py in range(y, y + h, step) for px in range(x, x + w, step)}


def screenshot(path=None, display=None):
    env = dict(os.environ, DISPLAY=display) if display else None
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=True,
                         env=env).stdout
    if path:
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=True)
    # P6\n<w> <h>\n<max>\n<data>
    parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height = int(parts.group(1)), int(parts.group(2))
    return Image(width, height, ppm[parts.end():])


def screen_size():
    out = _run("xdpyinfo")
    match = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    return int(match.group(1)), int(match.group(2))


def work_area():
    out = _run("xprop", "-root", "_NET_WORKAREA")
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    return tuple(numbers[:4]) if len(numbers) >= 4 else (0, 0) + screen_size()
