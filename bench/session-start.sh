#!/usr/bin/env bash
# Exam-session start-up benchmark (not part of ./test): how soon a candidate who
# logs in to the "Orvanta Pallock exam" session sees the exam. It runs,
# interleaved, RUNS times each (default 5), on a private virtual display with no
# window manager of its own (scripts/test-env --no-wm):
#   session         the packaged exam session: the package's own exam-session
#                   program, openbox on the package's rc.xml, then the
#                   package's browser on its exam.json (kiosk mode, a full-screen
#                   exam window), here pointing at a page on 127.0.0.1
#   chromium-kiosk  the same session program and openbox configuration with
#                   Chromium (--kiosk, a fresh profile) in the browser's place,
#                   when Chromium is installed
# and reports, measured from the start of the session program:
#   - the exam on screen: the first visible paint, as bench/startup.sh measures
#     it (an X client polls the pixel in the middle of the screen every 2 ms
#     until it has the page's colour);
#   - the first contentful paint: the page's own Paint Timing entry;
#   - when the browser was started: the session's own part (openbox up, the
#     screen saver off, the accessibility bus), from the processes' start
#     times (10 ms steps);
# then medians, ranges and, as its last line, "session start: Nx chromium
# kiosk" (the medians of the exam on screen).
#
# What it runs is the .deb, not the build tree: the package is built with
# scripts/package (or taken from OPL_DEB) and unpacked with dpkg-deb -x, and
# the session runs from the unpacked tree the way tests/package/test_session.py
# runs it: that tree stands for the root file system, with the system's
# openbox, xprop, xset, setsid and env linked into its /usr/bin (the session
# names its programs by absolute path there). So the browser, its web process
# extension, the session script and the window manager's configuration are
# those a lab machine installs. Each run gets a fresh home (a fresh engine
# cache and, for Chromium, a fresh profile). The log goes where the session
# sends it on this machine: the journal when /run/systemd/journal/socket
# exists, else the session's standard error (kept in the work folder).
# The sound server of scripts/test-env is linked where a login session's is
# ($XDG_RUNTIME_DIR/pulse/native), since the session passes the browser no
# PULSE_SERVER.
#
# Chromium is the anchor, Debian's package: apt-get install chromium (not
# installed by ./test; without it its row is left out). It runs with
# --no-sandbox when the benchmark runs as root, which it refuses otherwise.
#
# Usage: bench/session-start.sh [RUNS]
# Environment: OPL_DEB, a package to use instead of building one.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
runs=${1:-5}
bench_init opl-session
if [[ -n ${OPL_DEB:-} ]]; then
  deb=$OPL_DEB
else
  echo "session-start: building the package (scripts/package)" >&2
  deb=$("$root/scripts/package" | tail -n 1)
fi
[[ -f "$deb" ]] || { echo "session-start: no package at $deb" >&2; exit 1; }
command -v chromium >/dev/null ||
  echo "session-start: chromium is not installed (apt-get install chromium); its row is left out" >&2
bench_helper pixel x11

cat > "$work/session.py" <<'PY'
import json, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time
from paint import PaintServer, PixelWatch, which

deb, pixel, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
SYSTEM_PROGRAMS = ["openbox", "xprop", "xset", "setsid", "env"]
TICK = os.sysconf("SC_CLK_TCK")
server = PaintServer()
fcp = server.fcp
url = server.url("/exam")
# The package's exam.json, pointing at the local page.
EXAM = {"startUrls": [url], "allowedUrlRegexps": ["^" + re.escape(server.base) + "/.*"],
        "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam",
                             "noResize": True, "noClose": True}},
        "quitUrl": server.url("/finished"), "quitPasswordHash": "", "kioskMode": True}

def unpack(name):
    root = os.path.join(work, name)
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    for program in SYSTEM_PROGRAMS:
        os.symlink(shutil.which(program, path="/usr/bin:/bin"), os.path.join(root, "usr/bin", program))
    with open(os.path.join(root, "etc/orvanta-pallock/exam.json"), "w") as f:
        json.dump(EXAM, f)
    return root

package_root = unpack("package")
kinds = [("session", package_root, os.path.join(package_root, "usr/bin/orvanta-pallock"))]
chromium = which("chromium")
if chromium:
    # The same tree with Chromium in the browser's place.
    chromium_root = unpack("chromium")
    wrapper = os.path.join(chromium_root, "usr/bin/orvanta-pallock")
    os.remove(wrapper)
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec %s --kiosk --no-first-run --no-default-browser-check --password-store=basic '
                '--user-data-dir="$HOME/chromium"%s %s\n'
                % (chromium, " --no-sandbox" if os.getuid() == 0 else "", url))
    os.chmod(wrapper, 0o755)
    kinds.append(("chromium-kiosk", chromium_root, os.path.realpath("/usr/lib/chromium/chromium")))

# A login session's sound server is at $XDG_RUNTIME_DIR/pulse/native.
runtime = os.environ["XDG_RUNTIME_DIR"]
os.makedirs(os.path.join(runtime, "pulse"), exist_ok=True)
if not os.path.exists(os.path.join(runtime, "pulse", "native")):
    os.symlink(os.path.join(runtime, "pulse-native"), os.path.join(runtime, "pulse", "native"))

width, height = (int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                                check=True).stdout.split())

def started(pid):
    """A process's start, in clock ticks after boot."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])

def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    children = [int(c) for c in f.read().split()]
                found += children
                todo += children
        except OSError:
            pass
    return found

def browser_start(session, exe):
    """Seconds from the session's start to the browser's, or nan."""
    for pid in descendants(session):
        try:
            if os.readlink("/proc/%d/exe" % pid) == exe:
                return (started(pid) - started(session)) / TICK
        except OSError:
            pass
    return float("nan")

def run(name, root, exe):
    fcp.clear()
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, HOME=home, OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
    errors = open(os.path.join(home, "session-errors"), "w")
    watcher = PixelWatch(pixel, width // 2, height // 2)
    start = time.time()
    session = subprocess.Popen([os.path.join(root, "usr/libexec/orvanta-pallock/exam-session")], env=env,
                               stdin=subprocess.DEVNULL, stdout=errors, stderr=errors, start_new_session=True)
    seen = None
    while time.time() - start < 60 and session.poll() is None:
        if seen is None and watcher.seen(): seen = time.time()
        if seen is not None and ("t" in fcp or time.time() - seen > 2): break
        time.sleep(0.02)
    visible = watcher.time()
    browser = browser_start(session.pid, exe)
    # The session ends what it started when it is told to end (SIGTERM).
    try:
        os.killpg(session.pid, signal.SIGTERM)
        session.wait(30)
    except subprocess.TimeoutExpired:
        pass
    except ProcessLookupError:
        pass
    try:
        os.killpg(session.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    session.wait()
    errors.close()
    if visible is None:
        print("%s: the exam never showed; the session's errors:\n%s" % (name, open(errors.name).read()[-2000:]),
              file=sys.stderr)
    time.sleep(1)  # the windows leave the screen before the next run looks at it
    return (visible - start if visible else float("nan"), fcp.get("t", float("nan")) - start, browser)

results = {name: [] for name, _, _ in kinds}
for i in range(runs):
    for name, root, exe in kinds:
        results[name].append(run(name, root, exe))

print("session start, %d interleaved runs each: the packaged exam session on a local page (%dx%d screen)"
      % (runs, width, height))
print("times from the session's start")
print("%-15s %-24s %-24s %-24s" % ("", "exam on screen", "first contentful", "browser started"))
med = {}
for name, _, _ in kinds:
    cols = []
    for index in range(3):
        v = [x[index] for x in results[name] if x[index] == x[index]]
        m = statistics.median(v) if v else float("nan")
        med[(name, index)] = m
        cols.append("%6.3f s [%.3f-%.3f]" % (m, min(v), max(v)) if v else "   n/a")
    missing = sum(1 for x in results[name] if x[0] != x[0])
    print("%-15s %-24s %-24s %-24s%s" % (name, *cols, "  (%d runs never showed the exam)" % missing if missing else ""))
print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
server.stop()
if "chromium-kiosk" in results:
    print("session start: %.2fx chromium kiosk" % (med[("session", 0)] / med[("chromium-kiosk", 0)]))
else:
    print("session start: %.3f s (no chromium to compare with)" % med[("session", 0)])
PY
bench_python --no-wm "$work/session.py" "$deb" "$work/pixel" "$runs" "$work"
