#!/usr/bin/env bash
# Many-windows benchmark (not part of ./test). Under a private 1920x1080
# virtual display it opens N start windows in a grid (N = 1, 4 and 16, or the
# counts given), interleaved, RUNS times each (default 5):
#   program    the real program in kiosk mode, one start address a window,
#              each routed to its cell of the grid by urlWindows
#   chromium   Debian's Chromium, one --app window an address, one profile,
#              each window moved to the same cell as soon as it appears
#              (Chromium opens every later window at the first one's place;
#              bench/lib/placer.c), when installed (its row is left out
#              otherwise)
# and reports for each, from the first process's start:
#   - all painted: the time by which every window's page (each of its own
#     colour) has shown on the screen (one X client grabs the screen every 5 ms;
#     Chromium places its later windows itself, so a colour counts wherever it is)
#   - the longest stall of the program's user-interface thread from the first
#     window on screen until all are painted (its own lateness probe,
#     OPL_UI_LATENESS; from the first window on, since nobody can type before):
#     while it lasts, the toolbar's clock and quit button do not answer
#   - memory of the process tree as distinct physical pages, 2 s after all
#     painted (bench/lib/proctree.py unique; needs root)
# With --recorder a screen recorder's load runs throughout: a grab of the whole
# screen every 10 ms, as proctoring tools do.
# Last lines: the ratios, "windows N: all painted Xx chromium, ..." and the
# program's time for N against its time for 1 window.
# A run in which a window never paints makes the benchmark end with status 1.
# Usage: bench/windows.sh [--runs RUNS] [--recorder] [N...]   (builds build/ first if needed)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
runs=5
recorder=0
counts=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --recorder) recorder=1; shift ;;
    *) counts+=("$1"); shift ;;
  esac
done
[[ ${#counts[@]} -gt 0 ]] || counts=(1 4 16)
bench_init opl-windows
bench_helper pixels x11
bench_helper recorder x11
bench_helper placer x11

cat > "$work/windows.py" <<'PY'
import json, math, os, re, signal, statistics, subprocess, sys, tempfile, time
from localserver import LocalServer
from paint import which
from proctree import tree, unique

exe, pixels, recorder_exe, placer, runs, work = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
recorder = sys.argv[7] == "1"
counts = [int(c) for c in sys.argv[8:]]
WIDTH, HEIGHT, STRIP = 1920, 1080, 64
def colour(i):
    return "%02x%02x%02x" % (40 + (i * 53) % 200, 30 + (i * 97) % 200, 60 + (i * 31) % 180)

def page(path):
    i = int(path.rsplit("/", 1)[1]) if path.startswith("/w/") else 0
    return ("<html><head><title>window %d</title></head><body style='margin:0;background:#%s'>"
            "<h1 style='color:#fff'>window %d</h1></body></html>" % (i, colour(i), i)).encode()

server = LocalServer(page)
failures = []

def grid(n):
    """n cells of the screen above the toolbar's strip: (left, top, width, height) as fractions."""
    cols = math.ceil(math.sqrt(n))
    rows = math.ceil(n / cols)
    return [((i % cols) / cols, (i // cols) / rows, 1 / cols, 1 / rows) for i in range(n)]

def watch(cells):
    return subprocess.Popen([pixels] + [colour(i) for i in range(len(cells))], stdout=subprocess.PIPE, text=True)

def settle(watcher, start):
    """Waits for the watcher; (first window, all windows) painted, from start (nan if never)."""
    out, _ = watcher.communicate()
    times = [float(t) for t in out.split() if t != "-"]
    if watcher.returncode != 0 or not times:
        print("never painted: window %s" % ", ".join(str(i) for i, t in enumerate(out.split()) if t == "-"),
              file=sys.stderr)
        return float("nan"), float("nan")
    return min(times) - start, max(times) - start

def run_program(n):
    home = tempfile.mkdtemp(dir=work)
    urls = [server.url("/w/%d" % i) for i in range(n)]
    cells = grid(n)
    config = os.path.join(home, "config.json")
    with open(config, "w") as f:
        json.dump({"startUrls": urls, "allowedUrlRegexps": ["^" + re.escape(server.base) + "/.*"], "kioskMode": True,
                   "urlWindows": {u: {"left": c[0], "top": c[1], "width": c[2], "height": c[3], "title": "W%d" % i}
                                  for i, (u, c) in enumerate(zip(urls, cells))}}, f)
    lateness = os.path.join(home, "lateness")
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), OPL_UI_LATENESS=lateness,
               OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
    watcher = watch(cells)
    start = time.time()
    log = open(os.path.join(home, "log"), "w")
    p = subprocess.Popen([exe, "--log-colorless", config], env=env, stdout=subprocess.DEVNULL, stderr=log,
                         start_new_session=True)
    first, painted = settle(watcher, start)
    if painted != painted:
        failures.append("program N=%d" % n)
    time.sleep(2)  # the probe writes its lines about once a second
    distinct = unique(tree(p.pid))
    os.killpg(p.pid, signal.SIGKILL); p.wait()
    stall = float("nan")
    if os.path.exists(lateness):
        with open(lateness) as f:
            # The probe's clock starts with the process (within milliseconds).
            rows = [(float(l.split()[0]), float(l.split()[1])) for l in f if len(l.split()) >= 2]
            values = [v for t, v in rows if first <= t <= painted + 0.1]
        stall = max(values) if values else stall
    time.sleep(1)  # the windows leave the screen before the next run looks
    return painted, stall, distinct / 1024 if distinct is not None else float("nan")

def run_chromium(n):
    home = tempfile.mkdtemp(dir=work)
    profile = os.path.join(home, "profile")
    os.makedirs(profile)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    cells = grid(n)
    base = ["chromium", "--no-first-run", "--no-default-browser-check", "--user-data-dir=" + profile,
            "--password-store=basic"] + (["--no-sandbox"] if os.getuid() == 0 else [])
    area = HEIGHT - STRIP
    placing = subprocess.Popen([placer] + ["%d,%d,%d,%d" % (l * WIDTH, t * area, w * WIDTH, h * area)
                                           for l, t, w, h in cells])
    watcher = watch(cells)
    start = time.time()
    processes = []
    for i, (l, t, w, h) in enumerate(cells):
        geometry = ["--window-position=%d,%d" % (l * WIDTH, t * area), "--window-size=%d,%d" % (w * WIDTH, h * area)]
        processes.append(subprocess.Popen(base + geometry + ["--app=" + server.url("/w/%d" % i)], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=(i == 0)))
        if i == 0:
            # The later processes hand their window to the first one through its
            # profile's socket: wait until it is there, as a second click would.
            deadline = time.time() + 30
            while not os.path.exists(os.path.join(profile, "SingletonSocket")) and time.time() < deadline:
                time.sleep(0.005)
    _, painted = settle(watcher, start)
    if placing.poll() is None:
        placing.kill()
    placing.wait()
    if painted != painted:
        failures.append("chromium N=%d" % n)
    time.sleep(2)
    distinct = unique(tree(processes[0].pid))
    for p in processes[1:]:
        p.wait()
    os.killpg(processes[0].pid, signal.SIGKILL); processes[0].wait()
    time.sleep(1)
    return painted, float("nan"), distinct / 1024 if distinct is not None else float("nan")

kinds = [("program", run_program)] + ([("chromium", run_chromium)] if which("chromium") else [])
rec = subprocess.Popen([recorder_exe]) if recorder else None
results = {}
for _ in range(runs):
    for n in counts:
        for name, run in kinds:
            results.setdefault((name, n), []).append(run(n))
if rec:
    rec.kill()

def med(values):
    v = [x for x in values if x == x]
    return (statistics.median(v), min(v), max(v)) if v else (float("nan"),) * 3

print("windows: %d interleaved runs each, 1920x1080 screen%s" % (runs, ", screen recorder grabbing every 10 ms" if recorder else ""))
print("%-10s %4s  %-26s %-26s %-26s" % ("", "N", "all painted", "longest UI stall", "unique memory"))
m = {}
for (name, n), r in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][0])):
    painted, stall, memory = (med([x[i] for x in r]) for i in range(3))
    m[(name, n)] = (painted[0], stall[0], memory[0])
    print("%-10s %4d  %6.3f s [%.3f-%.3f]     %7.1f ms [%.1f-%.1f]    %7.1f MiB [%.0f-%.0f]" % (
        name, n, *painted, *stall, *memory))
print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
for n in counts:
    line = "windows %d: program all painted %.3f s, longest stall %.0f ms, %.0f MiB" % (n, *m[("program", n)])
    if ("program", 1) in m and n != 1:
        line += "; %.2fx its 1-window time" % (m[("program", n)][0] / m[("program", 1)][0])
    if ("chromium", n) in m:
        line += "; %.2fx chromium's time, %.2fx its memory" % (m[("program", n)][0] / m[("chromium", n)][0],
                                                              m[("program", n)][2] / m[("chromium", n)][2])
    print(line)
server.stop()
if failures:
    print("failed runs (a window never painted): %s" % ", ".join(failures))
    sys.exit(1)
PY
bench_python --screen 1920x1080x24 "$work/windows.py" "$exe" "$work/pixels" "$work/recorder" "$work/placer" "$runs" "$work" "$recorder" "${counts[@]}"
