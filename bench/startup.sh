#!/usr/bin/env bash
# Start-up benchmark (not part of ./test). Under a private virtual display it
# starts, interleaved, RUNS times each (default 5):
#   program   the real program on a local page, toolbar on, engine defaults
#             for this machine (software rendering without a GPU)
#   program+AC  the same with cefArgs enable-gpu (accelerated compositing)
#   bare      one WebKitWebView in a GTK window, the engine's defaults
#             (accelerated compositing)
#   bare-AC   the bare view with accelerated compositing off
#   chromium-kiosk  Chromium with --kiosk (fresh profile), when installed
#   firefox-kiosk   Firefox ESR with --kiosk (fresh profile), when installed
# and reports for each, measured from process start:
#   - first visible paint: the page's colour on the X screen (an X client polls
#     one pixel of the window every 2 ms)
#   - first contentful paint: the page's own Paint Timing entry, sent to the
#     local server
#   - memory of the process tree as its distinct physical pages 2 s after the
#     first visible paint (/proc/PID/pagemap: a page shared inside the tree
#     counts once, one shared with other programs counts whole, so the figure
#     does not move with what else runs; needs root), and beside it the peak
#     PSS (sampled every 20 ms until then), which does move
# Every browser gets the same screen and the same window: a 1280x800 virtual
# screen, covered by the window (the program in kiosk mode with its toolbar,
# whose strip takes the bottom 64 lines; the bare view at 1280x800; the peers
# in their kiosk modes).
#   - for the program, its start-up phases from the debug log ("phase: ...")
# then medians, min/max and the ratios program / bare.
# The two peers are anchors, Debian's packages: apt-get install chromium
# firefox-esr (not installed by ./test; without them their rows are left out).
# Chromium runs with --no-sandbox when the benchmark runs as root, which it
# refuses otherwise.
# With "patterns" as second argument it starts, interleaved, only the program
# with allow lists of 20, 2,000 and 20,000 patterns (the shapes of an
# institution's list: hosts with several paths, many hosts sharing a path,
# whole domains) and as many exact addresses, and reports what the long lists
# add to the first visible paint and to the memory (the tree's distinct pages
# and the main process's anonymous memory, its own heap).
# Usage: bench/startup.sh [RUNS] [patterns]   (builds build/ first if needed)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
runs=${1:-5}
mode=${2:-peers}
bench_init opl-bench
bench_helper bare webkit2gtk-4.1
bench_helper pixel x11

cat > "$work/bench.py" <<'PY'
import datetime, json, os, re, signal, statistics, subprocess, sys, tempfile, time
from paint import PaintServer, PixelWatch, which
from proctree import pss, rollup, tree, unique

exe, bare, pixel, runs, work = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
server = PaintServer()
fcp = server.fcp
url = server.url("/page")

def stamp(line):
    m = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})", line)
    return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp() if m else None

def measure(command, env, stderr=subprocess.DEVNULL):
    """Starts command; returns (first visible paint, first contentful paint,
    peak PSS in KiB, process, start, unique KiB, the first process's anonymous
    KiB) with times from the start, in seconds."""
    fcp.clear()
    # The window's centre: both the program's window and the bare view's
    # cover it once placed.
    watcher = PixelWatch(pixel, 480, 300)
    start = time.time()
    p = subprocess.Popen(command, env=env, stderr=stderr, stdout=subprocess.DEVNULL, text=True,
                         start_new_session=True)
    peak, seen = 0, None
    while time.time() - start < 60:
        peak = max(peak, sum(pss(q) for q in tree(p.pid)))
        if seen is None and watcher.seen(): seen = time.time()
        if seen is not None and time.time() - seen > 2 and "t" in fcp: break
        time.sleep(0.02)
    visible = watcher.time()
    distinct = unique(tree(p.pid))
    anonymous = rollup(p.pid, "Anonymous")
    if visible is None:
        failures.append(" ".join(command[:1]))
    return (visible - start if visible else float("nan"), fcp.get("t", float("nan")) - start, peak, p, start,
            distinct if distinct is not None else float("nan"), anonymous)

def allow_list(n):
    """n patterns and n exact addresses of an institution's shapes, with the page's own address."""
    patterns = [r"^" + re.escape(url) + "$"]
    hosts = n // 15
    for i in range(hosts):
        host = r"exam%d\.institution\.example" % i
        patterns += ["https://%s/course/[0-9]+/.*" % host, r"https://%s/.*\.(png|css|js|pdf|woff2)(\?.*)?" % host,
                     r"https://%s/(quiz|review|results)/\w+(/.*)?" % host]
    for i in range(n // 100):
        patterns.append(r"https://[a-z0-9-]+\.cdn%d\.example/.*" % i)
    i = 0
    while len(patterns) < n:
        patterns.append(r"https://faculty%d\.uni\.example/moodle/mod/quiz/.*" % i)
        i += 1
    exact = ["https://portal.uni.example/exam/%d?lang=en" % i for i in range(n)]
    return patterns[:n], exact

def run_program(switches, patterns=0):
    home = tempfile.mkdtemp(dir=work)
    config = os.path.join(home, "config.json")
    regexps, exact = allow_list(patterns) if patterns else ([], [])
    with open(config, "w") as f:
        json.dump({"startUrls": [url], "allowedUrls": [url] + exact, "allowedUrlRegexps": regexps, "cefArgs": switches,
                   "kioskMode": True, "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1}}}, f)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
    log = open(os.path.join(home, "log"), "w+")
    visible, contentful, peak, p, start, distinct, anonymous = measure(
        [exe, "-l", "debug", "--log-colorless", config], env, log)
    p.kill(); p.wait()
    time.sleep(1)  # the window leaves the screen before the next run looks at it
    log.seek(0)
    phases = {}
    for line in log:
        m = re.search(r"Debug: phase: (.*)", line)
        if m: phases.setdefault(re.sub(r" \(\+.*|, \d+ ms after.*", "", m.group(1).strip()), stamp(line) - start)
    return visible, contentful, peak, distinct, phases, anonymous

def run_bare(policy):
    env = dict(os.environ, HOME=tempfile.mkdtemp(dir=work))
    visible, contentful, peak, p, _, distinct, anonymous = measure([bare, url, policy, "1280", "800"], env)
    p.kill(); p.wait()
    time.sleep(1)
    return visible, contentful, peak, distinct, {}, anonymous

def run_peer(command):
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    profile = os.path.join(home, "profile")
    os.makedirs(profile)
    visible, contentful, peak, p, _, distinct, anonymous = measure(
        [c.replace("PROFILE", profile) for c in command], env)
    # The peer's helpers lead no group of their own: the whole session goes.
    os.killpg(p.pid, signal.SIGKILL); p.wait()
    time.sleep(1)
    return visible, contentful, peak, distinct, {}, anonymous

kinds = [("program", lambda: run_program({})), ("program+AC", lambda: run_program({"enable-gpu": ""})),
         ("bare", lambda: run_bare("default")), ("bare-AC", lambda: run_bare("never"))]
mode = sys.argv[6]
if mode == "patterns":
    kinds = [("program-20", lambda: run_program({}, 20)), ("program-2000", lambda: run_program({}, 2000)),
             ("program-20000", lambda: run_program({}, 20000))]
elif which("chromium"):
    kinds.append(("chromium-kiosk", lambda: run_peer(
        ["chromium", "--kiosk", "--no-first-run", "--no-default-browser-check", "--user-data-dir=PROFILE",
         "--password-store=basic"] + (["--no-sandbox"] if os.getuid() == 0 else []) + [url])))
if which("firefox-esr") and mode != "patterns":
    kinds.append(("firefox-kiosk", lambda: run_peer(
        ["firefox-esr", "--kiosk", "--new-instance", "--profile", "PROFILE", url])))
results = {name: [] for name, _ in kinds}
failures = []
for i in range(runs):
    for name, run in kinds:
        results[name].append(run())

print("start-up, %d interleaved runs each, on a local page (1280x800 screen, every window covering it)" % runs)
print("times from process start; memory of the process tree: distinct pages, and peak PSS")
columns = ["first visible paint", "first contentful", "unique memory", "peak PSS"]
figures = [(0, 1, "s"), (1, 1, "s"), (3, 1 / 1024, "MiB"), (2, 1 / 1024, "MiB")]
if mode == "patterns":
    # What the lists themselves cost: the program's own heap, without the
    # engine's processes and the shared libraries.
    columns.append("main anonymous")
    figures.append((5, 1 / 1024, "MiB"))
print(("%-14s" + " %-22s" * len(columns)) % ("", *columns))
med = {}
for name, _ in kinds:
    r = results[name]
    cols = []
    for index, scale, unit in figures:
        v = [x[index] * scale for x in r if x[index] == x[index]]
        m = statistics.median(v) if v else float("nan")
        med[(name, index)] = m
        cols.append("%7.3f %-3s [%.3f-%.3f]" % (m, unit, min(v) if v else m, max(v) if v else m)
                    if unit == "s" else "%6.1f %-3s [%.0f-%.0f]" % (m, unit, min(v) if v else m, max(v) if v else m))
    print(("%-14s" + " %-22s" * len(cols)) % (name, *cols))
print("ratios (medians)                    visible   contentful   unique   peak PSS")
pairs = [("program", "bare"), ("program", "bare-AC"), ("program+AC", "bare"), ("bare-AC", "bare")]
if mode == "patterns":
    pairs = [("program-2000", "program-20"), ("program-20000", "program-20")]
pairs += [("program", peer) for peer in ("chromium-kiosk", "firefox-kiosk") if peer in results]
for a, b in pairs:
    print("  %-12s / %-14s  %7.2f   %10.2f   %6.2f   %8.2f" % (a, b, *(med[(a, i)] / med[(b, i)] for i in (0, 1, 3, 2))))
# The program's phases; with patterns, side by side for each list.
phased = [name for name in ("program", "program-20", "program-2000", "program-20000") if name in results]
names = []
for name in phased:
    for _, _, _, _, phases, _ in results[name]:
        names += [n for n in phases if n not in names]
if names:
    print("program phases (median s from process start):" + "".join(" %13s" % n for n in phased))
    for n in names:
        cells = []
        for name in phased:
            v = [ph[n] for _, _, _, _, ph, _ in results[name] if n in ph]
            cells.append(" %13.3f" % statistics.median(v) if v else " %13s" % "-")
        print("  %-42s%s" % (n, "".join(cells)))
print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
if mode == "patterns":
    for n in ("2000", "20000"):
        print("start-up with %s patterns and addresses: %+.3f s first visible paint (%.2fx), %+.1f MiB unique "
              "memory, %+.1f MiB main anonymous against 20"
              % (n, med[("program-" + n, 0)] - med[("program-20", 0)],
                 med[("program-" + n, 0)] / med[("program-20", 0)],
                 med[("program-" + n, 3)] - med[("program-20", 3)],
                 med[("program-" + n, 5)] - med[("program-20", 5)]))
else:
    figures = ["first visible paint %.2fx bare, unique memory %.2fx bare"
               % (med[("program", 0)] / med[("bare", 0)], med[("program", 3)] / med[("bare", 3)])]
    for peer in ("chromium-kiosk", "firefox-kiosk"):
        if peer in results:
            figures.append("%.2fx / %.2fx %s" % (med[("program", 0)] / med[(peer, 0)],
                                                 med[("program", 3)] / med[(peer, 3)], peer))
    print("start-up: " + "; ".join(figures))
server.stop()
if failures:
    print("failed runs (never painted): %s" % ", ".join(failures))
    sys.exit(1)
PY
bench_python --screen 1280x800x24 "$work/bench.py" "$exe" "$work/bare" "$work/pixel" "$runs" "$work" "$mode"
