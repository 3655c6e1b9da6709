#!/usr/bin/env bash
# Long-run benchmark (not part of ./test): the real program through a scripted
# exam of three hours' worth of work in a few minutes, on a private virtual
# display, against pages served from 127.0.0.1:
#   - NAVS navigations (default 2000) along a chain of allowed pages, each page
#     moving on to the next by itself;
#   - every 10th page opens a pop-up (window.open, routed to a configured pop-up
#     window), which is closed again the way the window manager closes a window
#     (its close button: a WM_DELETE_WINDOW message to the window);
#   - every 40th page starts a download (a new file each time, handed to
#     /bin/true as its program);
#   - the toolbar refreshes every 50 ms instead of every 5 s.
# Once a second it samples the PSS of the program (the user-interface process)
# and of its process tree, and the program's open file descriptors. It writes
# OUT/soak.csv, OUT/soak.png (memory and descriptors over time) and
# OUT/soak.txt (the figures), and prints the figures. Warm-up is the first WARMUP
# navigations (default 200); growth is measured from there to the end.
# Usage: bench/soak.sh [OUT]   (default build/soak; builds build/ first if needed)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
out=$(mkdir -p "${1:-$root/build/soak}" && cd "${1:-$root/build/soak}" && pwd)
command -v gnuplot >/dev/null || { echo "soak.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 1; }
bench_init opl-soak
bench_helper close x11

cat > "$work/soak.py" <<'PY'
import json, os, re, statistics, subprocess, sys, time
from localserver import LocalServer
from proctree import fds, private, pss, tree

exe, out, work = sys.argv[1], sys.argv[2], sys.argv[3]
navs, warmup = int(os.environ.get("NAVS", "2000")), int(os.environ.get("WARMUP", "200"))
state = {"page": 0, "popups": 0, "downloads": 0, "closed": 0}

def page(n):
    # The next page follows by itself; some pages also open a pop-up or start a download.
    script = ""
    if n % 10 == 5:
        script += "window.open('/popup/%d', '_blank');" % n
    if n % 40 == 7:
        script += "location.href = '/file/%d.txt';" % n
        script += "setTimeout(function() { location.href = '/p/%d' }, 300);" % (n + 1)
    else:
        script += "setTimeout(function() { location.href = '/p/%d' }, 30);" % (n + 1)
    return ("<html><head><title>exam %d</title></head><body style='background:#%06x'>"
            "<h1>question %d</h1><p>%s</p><canvas id=c width=200 height=100></canvas><script>"
            "var g = document.getElementById('c').getContext('2d'); g.fillRect(0, 0, %d, 50);"
            "window.onload = function() { %s };</script></body></html>"
            % (n, (n * 2654435761) & 0xffffff, n, "text " * 200, n % 200, script)).encode()

def answer(path):
    m = re.match(r"/(p|popup|file)/(\d+)", path)
    kind, n = (m.group(1), int(m.group(2))) if m else ("p", 0)
    if kind == "p":
        state["page"] = max(state["page"], n)
        return page(n) if n < navs else b"<html><body>done</body></html>"
    if kind == "popup":
        state["popups"] += 1
        return b"<html><body style='background:#ddd'><h2>formula sheet %d</h2></body></html>" % n
    state["downloads"] += 1
    return 200, {"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="answers-%d.txt"' % n}, b"x" * 20000

server = LocalServer(answer)
base = server.base
allowed = "^" + re.escape(base) + "/.*"
home = os.path.join(work, "home")
os.makedirs(home)
config = os.path.join(work, "config.json")
with open(config, "w") as f:
    json.dump({"startUrls": [base + "/p/0"], "allowedUrlRegexps": [allowed],
               "urlRegexpWindows": {"^" + re.escape(base) + "/p/.*": {"left": 0, "top": 0, "width": 0.6, "height": 0.7, "title": "Exam"},
                                    "^" + re.escape(base) + "/popup/.*": {"left": 0.6, "top": 0, "width": 0.4, "height": 0.5, "title": "Popup"}},
               "downloadDir": os.path.join(work, "downloads"), "downloadCmdDir": os.path.join(work, "downloads"),
               "downloadRegexpCmds": {".*": ["true", "$FILE"]}}, f)
os.makedirs(os.path.join(work, "downloads"))
env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), OPL_TOOLBAR_REFRESH_MS="50",
           OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
log = open(os.path.join(work, "log"), "w")
program = subprocess.Popen([exe, "--log-colorless", config], env=env, stderr=log, stdout=subprocess.DEVNULL)

closed = set()

def close_popups():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Popup$"],
                           capture_output=True, text=True).stdout.split()
    for wid in found:
        subprocess.run([os.path.join(work, "close"), wid], capture_output=True, timeout=10)
        if wid not in closed:
            closed.add(wid)
            state["closed"] += 1

def sample():
    ui, pids = program.pid, tree(program.pid)
    return (time.time() - start, state["page"], pss(ui), sum(pss(p) for p in pids), fds(ui),
            sum(fds(p) for p in pids), private(ui))

samples = []
start = time.time()
next_sample = start
while program.poll() is None and state["page"] < navs and time.time() - start < 1800:
    close_popups()
    if time.time() >= next_sample:
        next_sample += 1
        ui = program.pid
        samples.append(sample())
    time.sleep(0.1)
time.sleep(3)
close_popups()
time.sleep(2)
ui = program.pid
samples.append(sample())
program.terminate()
try:
    program.wait(20)
except subprocess.TimeoutExpired:
    program.kill()
server.stop()

with open(os.path.join(out, "soak.csv"), "w") as f:
    f.write("seconds,page,ui_pss_kib,tree_pss_kib,ui_fds,tree_fds,ui_private_kib\n")
    for s in samples: f.write("%.1f,%d,%d,%d,%d,%d,%d\n" % s)

after = [s for s in samples if s[1] >= warmup]
if len(after) < 2:
    sys.exit("soak: the session ended before the warm-up was over; see the log:\n" + open(os.path.join(work, "log")).read()[-3000:])
# The first and the last quarter after warm-up, each as its median and its
# highest sample: the user-interface process moves between two levels as pages
# and pop-ups come and go, so single samples at the ends say little; growth
# shows as a later quarter that sits higher.
quarter = max(len(after) // 4, 1)
head, tail = after[:quarter], after[-quarter:]
def level(rows, index):
    return statistics.median(r[index] for r in rows)
def growth(name, index, unit):
    a, b = level(head, index), level(tail, index)
    ha, hb = max(r[index] for r in head), max(r[index] for r in tail)
    if unit == "MiB":
        return "  %-20s median %6.1f -> %6.1f MiB (%+5.1f)   highest %6.1f -> %6.1f MiB (%+5.1f)" % (
            name, a / 1024, b / 1024, (b - a) / 1024, ha / 1024, hb / 1024, (hb - ha) / 1024)
    return "  %-20s median %6d -> %6d     (%+5d)   highest %6d -> %6d     (%+5d)" % (
        name, a, b, b - a, ha, hb, hb - ha)
lines = [
    "soak: %d navigations, %d pop-ups opened and %d closed, %d downloads in %.0f s" % (
        state["page"], state["popups"], state["closed"], state["downloads"], samples[-1][0]),
    "after warm-up (page %d at %.0f s): first quarter -> last quarter of the samples" % (
        after[0][1], after[0][0]),
    growth("UI process PSS", 2, "MiB"),
    growth("UI process private", 6, "MiB"),
    growth("process tree PSS", 3, "MiB"),
    growth("UI process fds", 4, ""),
    growth("process tree fds", 5, ""),
    "program ended with status %s" % program.returncode,
]
with open(os.path.join(out, "soak.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
print("\n".join(lines))
with open(os.path.join(out, "soak.gp"), "w") as f:
    f.write("""set terminal pngcairo size 900,500
set output '%s/soak.png'
set datafile separator ','
set key top left
set xlabel 'seconds'
set ylabel 'PSS (MiB)'
set y2label 'open file descriptors'
set y2tics
set title 'orvanta-pallock soak: %d navigations, %d pop-ups, %d downloads'
plot '%s/soak.csv' skip 1 using 1:($3/1024) with lines title 'UI process PSS', \\
     '' skip 1 using 1:($7/1024) with lines title 'UI process private', \\
     '' skip 1 using 1:($4/1024) with lines title 'process tree PSS', \\
     '' skip 1 using 1:5 axes x1y2 with lines title 'UI process fds'
""" % (out, state["page"], state["popups"], state["downloads"], out))
subprocess.run(["gnuplot", os.path.join(out, "soak.gp")], check=True)
PY
bench_python "$work/soak.py" "$exe" "$out" "$work"
echo "soak: figures in $out/soak.txt, plot in $out/soak.png"
