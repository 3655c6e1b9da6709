#!/usr/bin/env bash
# Start-up benchmark (not part of ./test). Under a virtual display it starts a
# headless session on a local page RUNS times (default 5) and reports:
#   - start -> "started successfully" (first paint): median, min, max
#   - the phases of each run: process start, windows created, first load
#     started, first paint (from the log's timestamps)
#   - the peak memory of the whole process tree (sum of PSS over the browser
#     and the engine's helper processes), sampled every 20 ms
# and the same page in a bare engine view (a minimal WebKitGTK program) for
# comparison. Usage: bench/startup.sh [RUNS]   (builds build/ first if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
exe=${OPL_EXECUTABLE:-$root/build/orvanta-pallock}
[[ -x "$exe" ]] || "$root/scripts/build" >/dev/null

work=$(mktemp -d /tmp/opl-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The bare engine view: a window with one WebKitWebView, first paint found the
# same way (snapshots until a second colour appears).
cat > "$work/bare.c" <<'C'
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>
static uint32_t first;
static double now(void) { struct timespec t; clock_gettime(CLOCK_REALTIME, &t); return t.tv_sec + t.tv_nsec / 1e9; }
static void snap(GObject *v, GAsyncResult *r, gpointer d) {
  cairo_surface_t *s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(v), r, NULL);
  if (!s) return;
  unsigned char *p = cairo_image_surface_get_data(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s), st = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; y++) for (int x = 0; x < w; x++) {
    uint32_t px = ((uint32_t *)(p + y * st))[x];
    if (!first) first = px; else if (px != first) { printf("painted %.3f\n", now()); fflush(stdout); exit(0); }
  }
  cairo_surface_destroy(s);
}
static gboolean tick(gpointer v) { webkit_web_view_get_snapshot(v, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL, snap, NULL); return TRUE; }
int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 960, 540);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  g_timeout_add(100, tick, view);
  gtk_main();
}
C
cc -O2 -o "$work/bare" "$work/bare.c" $(pkg-config --cflags --libs webkit2gtk-4.1) 2>/dev/null

cat > "$work/bench.py" <<'PY'
import datetime, http.server, json, os, re, statistics, subprocess, sys, tempfile, threading, time

exe, bare, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
PAGE = b"<html><body style='margin:0;background:#fff'><h1 style='color:#234'>exam</h1>" \
       b"<div style='width:300px;height:200px;background:#4a7bd0'></div></body></html>"

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE))); self.end_headers(); self.wfile.write(PAGE)
    def log_message(self, *a): pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = "http://127.0.0.1:%d/page" % server.server_address[1]

def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop(); pids.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return pids

def pss(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            pass
    return total

def stamp(line):
    m = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})", line)
    return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp() if m else None

def watch(process, done):
    peak = 0
    while not done():
        peak = max(peak, pss(tree(process.pid))); time.sleep(0.02)
    return peak

def run_browser():
    home = tempfile.mkdtemp(dir=work)
    config = os.path.join(home, "config.json")
    with open(config, "w") as f:
        json.dump({"startUrls": [url], "allowedUrls": [url], "headless": True,
                   "urlWindows": {url: {"left": 0, "top": 0, "width": 0.5, "height": 0.5}}}, f)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
    start = time.time()
    p = subprocess.Popen([exe, "-l", "debug", "--log-colorless", config], env=env,
                         stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    phases, lines = {}, []
    def read():
        for line in p.stderr:
            lines.append(line)
            t = stamp(line)
            if "window created" in line: phases.setdefault("windows", t)
            if "requested frame URL" in line: phases.setdefault("load", t)
            if "started successfully" in line: phases.setdefault("paint", t); break
    reader = threading.Thread(target=read, daemon=True); reader.start()
    peak = watch(p, lambda: "paint" in phases or p.poll() is not None or time.time() - start > 60)
    p.kill(); p.wait()
    if "paint" not in phases:
        sys.exit("no first paint; log:\n" + "".join(lines))
    return {k: v - start for k, v in phases.items()}, peak

def run_bare():
    start = time.time()
    p = subprocess.Popen([bare, url], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env=dict(os.environ, HOME=tempfile.mkdtemp(dir=work)))
    result = {}
    def read():
        for line in p.stdout:
            if line.startswith("painted"): result["paint"] = float(line.split()[1])
    reader = threading.Thread(target=read, daemon=True); reader.start()
    peak = watch(p, lambda: "paint" in result or p.poll() is not None or time.time() - start > 60)
    reader.join(2); p.kill(); p.wait()
    return result["paint"] - start, peak

def summary(name, values, unit="s", scale=1.0):
    v = [x * scale for x in values]
    print("%-38s median %7.3f %s   min %7.3f   max %7.3f" % (name, statistics.median(v), unit, min(v), max(v)))

browser = [run_browser() for _ in range(runs)]
print("orvanta-pallock, headless, %d runs on a local page" % runs)
print("  run  windows created  first load started  first paint   peak PSS")
for i, (ph, peak) in enumerate(browser, 1):
    print("  %2d   %12.3f s  %15.3f s  %9.3f s  %7.1f MiB" % (i, ph.get("windows", float("nan")),
                                                         ph.get("load", float("nan")), ph["paint"], peak / 1024))
summary("start -> started successfully", [ph["paint"] for ph, _ in browser])
summary("peak PSS of the process tree", [peak for _, peak in browser], "MiB", 1 / 1024)
if os.path.exists(bare):
    bare_runs = [run_bare() for _ in range(runs)]
    print("bare engine view (one WebKitWebView in a GTK window), same page")
    summary("start -> first paint", [t for t, _ in bare_runs])
    summary("peak PSS of the process tree", [peak for _, peak in bare_runs], "MiB", 1 / 1024)
server.shutdown()
PY
"$root/scripts/test-env" /usr/bin/python3 "$work/bench.py" "$exe" "$work/bare" "$runs" "$work"
