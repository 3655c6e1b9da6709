#!/usr/bin/env bash
# Responsiveness benchmark (not part of ./test): does a click or a keystroke
# ever wait behind the browser's own work? The real program runs a scripted
# exam session on a private virtual display, against pages served from
# 127.0.0.1, twice:
#   healthy   the sound server answers all along
#   stopped   the sound server is stopped (SIGSTOP) for STOP_FOR seconds from
#             STOP_AT on: it accepts connections and never answers
# In each session the exam window walks a chain of allowed pages (a new page
# every 2 s), every 5th page opens a pop-up (routed to a configured pop-up
# window, closed again as a window manager's close button does), every 12th
# starts a download handed to a program with keepAppOnTop, the toolbar
# refreshes every 50 ms (OPL_TOOLBAR_REFRESH_MS), and a helper types into the
# page's answer field through XTEST about ten keys a second.
#
# It measures
#   - the user-interface thread's lateness: the program's own probe
#     (OPL_UI_LATENESS, a 1-ms source on the main loop that records how late it
#     runs; off, and costing nothing, without the variable), from the moment
#     the exam is on screen (its first page loaded, 2 s later typing starts);
#     the start-up before it, when nobody can type yet, on a line of its own;
#     With it, the thread's CPU time in each interval: "ui busy" is the part of
#     each lateness the thread spent working rather than waiting for a core, the
#     figure that a machine shared with other work does not inflate;
#   - input latency: from the synthetic key press (the helper's clock, taken
#     just before the event goes to the X server) to the page's keydown
#     handler (performance.timeOrigin + performance.now(), the same wall clock).
#     The page's clock is coarse (WebKit rounds it), so figures below 1 ms are noise.
# and prints p50, p99, p99.9 and max of each per session, writes OUT/lateness.png
# (lateness over time, both sessions), OUT/responsiveness.txt and the raw data.
# Its last line: "ui lateness p99.9 X ms, max Y ms; input p99 Z ms", the worse
# of the two sessions for each figure.
#
# Needs, beyond what ./test installs: gnuplot (apt-get install gnuplot-nox) for
# the plot; libxtst-dev (pulled in by the build's libwebkit2gtk-4.1-dev) for the
# key helper.
#
# Usage: bench/responsiveness.sh [OUT]   (default build/responsiveness)
# Environment: DURATION seconds per session (default 180), STOP_AT (default 40),
# STOP_FOR (default 60), OPL_EXECUTABLE (default build/orvanta-pallock).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
out=$(mkdir -p "${1:-$root/build/responsiveness}" && cd "${1:-$root/build/responsiveness}" && pwd)
command -v gnuplot >/dev/null || { echo "responsiveness.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 1; }
bench_init opl-resp
bench_helper close x11

# Types letters a..z in turn through XTEST, one every GAP ms (+-30 %, so that
# the keys do not beat with any timer), for SECONDS; prints "letter time" for
# each press, the time taken just before the event is sent.
cat > "$work/keys.c" <<'C'
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 3) return 1;
  int gap = atoi(argv[1]);
  double end = now() + atof(argv[2]);
  srand(7);
  for (int i = 0; now() < end; i++) {
    char letter = 'a' + i % 26;
    char name[2] = {letter, 0};
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    double t = now();
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XFlush(d);
    printf("%c %.6f\n", letter, t);
    fflush(stdout);
    usleep(20000);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    usleep((gap * (70 + rand() % 61) / 100 - 20) * 1000);
  }
  XCloseDisplay(d);
  return 0;
}
C
cc -O2 -o "$work/keys" "$work/keys.c" $(pkg-config --cflags --libs x11 xtst)

cat > "$work/resp.py" <<'PY'
import bisect, json, os, re, signal, subprocess, sys, threading, time
from localserver import LocalServer, NO_CONTENT

exe, out, work = sys.argv[1], sys.argv[2], sys.argv[3]
duration = float(os.environ.get("DURATION", "180"))
stop_at, stop_for = float(os.environ.get("STOP_AT", "40")), float(os.environ.get("STOP_FOR", "60"))
state = {"page": 0, "popups": 0, "downloads": 0, "closed": 0}
seen = []  # (letter, page time in s), as the pages report them
lock = threading.Lock()

# Every page: an answer field that has the focus and reports each keydown with
# the page's own clock, taken first thing in the handler.
REPORT = ("<textarea id=a autofocus rows=6 cols=60></textarea><script>"
          "document.getElementById('a').focus();"
          "document.addEventListener('keydown', function(e) {"
          " var t = performance.timeOrigin + performance.now();"
          " new Image().src = '/k/' + e.key + '/' + t; }, true);</script>")

def page(n):
    script = ""
    if n % 5 == 2:
        script += "window.open('/popup/%d', '_blank');" % n
    if n % 12 == 7:
        script += "setTimeout(function() { location.href = '/file/%d.txt' }, 500);" % n
    script += "setTimeout(function() { location.href = '/p/%d' }, 2000);" % (n + 1)
    return ("<html><head><title>exam %d</title></head><body style='background:#%06x'>"
            "<h1>question %d</h1><p>%s</p>%s<script>window.onload = function() { %s };</script>"
            "</body></html>" % (n, (n * 2654435761) & 0xffffff | 0x808080, n, "text " * 300, REPORT,
                                script)).encode()

def answer(path):
    m = re.match(r"/k/(\w)/([\d.]+)", path)
    if m:
        with lock:
            seen.append((m.group(1), float(m.group(2)) / 1000))
        return NO_CONTENT
    m = re.match(r"/(p|popup|file)/(\d+)", path)
    kind, n = (m.group(1), int(m.group(2))) if m else ("p", 0)
    if kind == "p":
        state["page"] = max(state["page"], n)
        return page(n)
    if kind == "popup":
        state["popups"] += 1
        return (b"<html><body style='background:#ddd'><h2>formula sheet %d</h2>" % n) + REPORT.encode() + b"</body></html>"
    state["downloads"] += 1
    return 200, {"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="answers-%d.txt"' % n}, b"x" * 20000

server = LocalServer(answer)
base = server.base

def pulse_server(runtime):
    """A PulseAudio server of the session's own, so that stopping it touches nothing else."""
    os.makedirs(runtime, mode=0o700)
    address = "unix:" + os.path.join(runtime, "native")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PULSE_SERVER=address)
    # Off the session bus, where the server of scripts/test-env holds PulseAudio's name.
    server_env = dict(env, DBUS_SESSION_BUS_ADDRESS="disabled:", DISPLAY="")
    p = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                          "-L", "module-null-sink sink_name=bench",
                          "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + address[5:]],
                         env=server_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0: break
        time.sleep(0.1)
    subprocess.run(["pactl", "set-default-sink", "bench"], env=env, capture_output=True)
    return p, address

def close_popups(closed):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Popup$"],
                           capture_output=True, text=True).stdout.split()
    for wid in found:
        subprocess.run([os.path.join(work, "close"), wid], capture_output=True, timeout=10)
        if wid not in closed:
            closed.add(wid); state["closed"] += 1

def session(name, stop):
    for k in state: state[k] = 0
    with lock: seen.clear()
    folder = os.path.join(work, name)
    home = os.path.join(folder, "home")
    os.makedirs(os.path.join(folder, "downloads"), exist_ok=True)
    os.makedirs(home, exist_ok=True)
    config = os.path.join(folder, "config.json")
    with open(config, "w") as f:
        json.dump({"startUrls": [base + "/p/0"], "allowedUrlRegexps": ["^" + re.escape(base) + "/.*"],
                   "noToolbar": False, "keepAppOnTop": True,
                   "urlRegexpWindows": {"^" + re.escape(base) + "/p/.*": {"left": 0, "top": 0, "width": 0.6, "height": 0.7, "title": "Exam"},
                                        "^" + re.escape(base) + "/popup/.*": {"left": 0.6, "top": 0, "width": 0.4, "height": 0.5, "title": "Popup"}},
                   "downloadDir": os.path.join(folder, "downloads"), "downloadCmdDir": os.path.join(folder, "downloads"),
                   "downloadRegexpCmds": {".*": ["sleep", "20"]}}, f)
    pulse, address = pulse_server(os.path.join(folder, "runtime"))
    lateness = os.path.join(out, "lateness-%s.txt" % name)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), OPL_TOOLBAR_REFRESH_MS="50",
               OPL_CONNECTIVITY_CHECK="127.0.0.1:9", PULSE_SERVER=address, OPL_UI_LATENESS=lateness,
               OPL_UI_STALL_STACKS=os.path.join(out, "stalls-%s.txt" % name))
    log = open(os.path.join(out, "log-%s.txt" % name), "w")
    program = subprocess.Popen([exe, "-l", "info", "--log-colorless", config], env=env, stderr=log,
                               stdout=subprocess.DEVNULL, start_new_session=True)
    start = time.time()
    while state["page"] < 1 and time.time() - start < 60: time.sleep(0.1)
    time.sleep(2)  # the toolbar is up and the first page has the focus
    on_screen = time.time() - start  # from here on the candidate works in the exam
    keys = subprocess.Popen([os.path.join(work, "keys"), "100", str(duration - 5)], stdout=subprocess.PIPE, text=True)
    sent = []
    reader = threading.Thread(target=lambda: sent.extend((l.split()[0], float(l.split()[1])) for l in keys.stdout), daemon=True)
    reader.start()
    closed, stopped, resumed = set(), None, None
    while program.poll() is None and time.time() - start < duration:
        t = time.time() - start
        if stop and stopped is None and t >= stop_at:
            pulse.send_signal(signal.SIGSTOP); stopped = t
        if stopped is not None and resumed is None and t >= stop_at + stop_for:
            pulse.send_signal(signal.SIGCONT); resumed = t
        close_popups(closed)
        time.sleep(0.25)
    if stopped is not None and resumed is None:
        pulse.send_signal(signal.SIGCONT); resumed = time.time() - start
    keys.wait(); reader.join(5)
    time.sleep(1.5)  # the last reports arrive and the probe writes its batch
    ended = program.poll()
    os.killpg(program.pid, signal.SIGTERM)
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        os.killpg(program.pid, signal.SIGKILL); program.wait()
    pulse.terminate(); pulse.wait(10)

    # The probe's clock starts with the program; the session's with Popen.
    samples = []
    if os.path.exists(lateness):
        with open(lateness) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3: samples.append((float(parts[0]), float(parts[1]), float(parts[2])))
    # Each report goes with the latest press of its letter before it.
    by_letter = {}
    for letter, t in sent: by_letter.setdefault(letter, []).append(t)
    latencies = []
    with lock:
        reports = list(seen)
    for letter, t in reports:
        times = by_letter.get(letter, [])
        i = bisect.bisect_right(times, t + 0.002) - 1  # the page's clock is coarse
        if i >= 0 and t - times[i] < 2.0: latencies.append(max(t - times[i], 0) * 1000)
    return {"name": name, "lateness": samples, "input": latencies, "sent": len(sent), "seen": len(reports),
            "stopped": stopped, "resumed": resumed, "ended": ended, "state": dict(state),
            "on_screen": on_screen}

def pct(values, p):
    if not values: return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]

results = [session("healthy", False), session("stopped", True)]
server.stop()

lines = ["responsiveness: %.0f s sessions, toolbar refresh every 50 ms; %s" % (
    duration, "; ".join("%s: %d pages, %d pop-ups (%d closed), %d downloads" % (
        r["name"], r["state"]["page"], r["state"]["popups"], r["state"]["closed"], r["state"]["downloads"])
        for r in results))]
lines.append("%-8s %-14s %8s %8s %8s %8s %8s" % ("session", "measure", "count", "p50", "p99", "p99.9", "max"))
worst = {"p999": 0, "max": 0, "input": 0, "busy999": 0, "busymax": 0}
for r in results:
    # Before the exam is on screen the thread starts the toolkit and the engine;
    # nobody can type yet. That part is reported on a line of its own.
    starting = [l for t, l, _ in r["lateness"] if t < r["on_screen"]]
    r["lateness"] = [s for s in r["lateness"] if s[0] >= r["on_screen"]]
    lines.append("%-8s %-14s %8d %8s %8s %8s %8.2f   (start-up, the first %.1f s: not in the figures)" % (
        r["name"], "  start-up", len(starting), "", "", "", max(starting) if starting else float("nan"),
        r["on_screen"]))
    lat = [l for _, l, _ in r["lateness"]]
    # The part of each late run the thread spent working (CPU time) rather than
    # waiting for a core: our own work, whatever else the machine does.
    busy = [min(l, c) for _, l, c in r["lateness"]]
    for what, values in (("ui lateness", lat), ("ui busy", busy), ("input", r["input"])):
        lines.append("%-8s %-14s %8d %8.2f %8.2f %8.2f %8.2f" % (
            r["name"], what + " ms", len(values), pct(values, 50), pct(values, 99), pct(values, 99.9),
            max(values) if values else float("nan")))
    if r["stopped"] is not None:
        inside = [l for t, l, _ in r["lateness"] if r["stopped"] <= t <= r["resumed"]]
        lines.append("%-8s %-14s %8d %8.2f %8.2f %8.2f %8.2f   (while the sound server was stopped, %.0f-%.0f s)" % (
            r["name"], "  stopped part", len(inside), pct(inside, 50), pct(inside, 99), pct(inside, 99.9),
            max(inside) if inside else float("nan"), r["stopped"], r["resumed"]))
    lines.append("%-8s keys sent %d, seen by a page %d, matched %d; program %s" % (
        r["name"], r["sent"], r["seen"], len(r["input"]),
        "still running at the end" if r["ended"] is None else "ENDED with status %s" % r["ended"]))
    worst["p999"] = max(worst["p999"], pct(lat, 99.9))
    worst["max"] = max(worst["max"], max(lat) if lat else float("nan"))
    worst["input"] = max(worst["input"], pct(r["input"], 99))
    worst["busy999"] = max(worst["busy999"], pct(busy, 99.9))
    worst["busymax"] = max(worst["busymax"], max(busy) if busy else float("nan"))
    with open(os.path.join(out, "lateness-%s.csv" % r["name"]), "w") as f:
        for t, l, c in r["lateness"]: f.write("%.3f,%.3f,%.3f\n" % (t, l, c))
    with open(os.path.join(out, "input-%s.csv" % r["name"]), "w") as f:
        for l in r["input"]: f.write("%.3f\n" % l)
lines.append("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
lines.append("ui busy (own work, without the wait for a core) p99.9 %.1f ms, max %.1f ms" % (worst["busy999"], worst["busymax"]))
lines.append("ui lateness p99.9 %.1f ms, max %.1f ms; input p99 %.1f ms" % (worst["p999"], worst["max"], worst["input"]))
with open(os.path.join(out, "responsiveness.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
stopped = results[1]
with open(os.path.join(out, "lateness.gp"), "w") as f:
    f.write("""set terminal pngcairo size 1000,600
set output '%(out)s/lateness.png'
set datafile separator ','
set multiplot layout 2,1 title 'orvanta-pallock: user-interface thread lateness (1-ms probe), toolbar refresh every 50 ms'
set ylabel 'lateness (ms)'
set logscale y
set yrange [0.01:*]
set xlabel 'seconds'
set title 'sound server healthy'
plot '%(out)s/lateness-healthy.csv' using 1:($2+0.01) with dots notitle
set title 'sound server stopped from %(a).0f s to %(b).0f s'
set object 1 rect from %(a)f, graph 0 to %(b)f, graph 1 fc rgb '#ffe0e0' behind
plot '%(out)s/lateness-stopped.csv' using 1:($2+0.01) with dots notitle
unset multiplot
""" % {"out": out, "a": stopped["stopped"] or 0, "b": stopped["resumed"] or 0})
subprocess.run(["gnuplot", os.path.join(out, "lateness.gp")], check=True)
print("\n".join(lines))
PY
bench_python "$work/resp.py" "$exe" "$out" "$work" | tee "$out/stdout.txt" | sed '$d'
echo "responsiveness: figures in $out/responsiveness.txt, plot in $out/lateness.png"
tail -n 1 "$out/stdout.txt"
