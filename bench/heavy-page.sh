#!/usr/bin/env bash
# Heavy-page benchmark (not part of ./test): an exam page as large exams make
# them, served from 127.0.0.1 and generated here:
#   questions  2,000 questions (text, four answers each as radio buttons),
#              3,000 images (each its own address), 200 scripts from the same
#              (allowed) host, each walking its share of the questions and
#              setting them up as an exam script would
#   frames     the same page plus 300 frames whose addresses a pop-up window
#              pattern of the configuration names (urlRegexpWindows)
# Each page is loaded, interleaved, RUNS times (default 5) by
#   program-info   the real program, log level info (the default)
#   program-debug  the real program, log level debug (a line per request)
#   bare           one WebKitWebView in a GTK window, the engine's defaults
#   chromium-kiosk Debian's Chromium in kiosk mode (fresh profile), when installed
# measuring from process start the time to the page's load event (every image,
# script and frame loaded; the page reports it to the server) and the peak PSS
# of the process tree (sampled every 20 ms until 1 s after the load event).
# The server answers each request in one write with TCP_NODELAY on kept-alive
# connections (bench/lib/localserver.py); its own time per request is printed
# first, and must be far below the pages' times.
# Prints medians and ranges, the ratios to the bare view and to Chromium, and
# as its last line "heavy page: time Nx bare, PSS Mx bare; time Kx chromium"
# (the questions page at level info). A run whose page never loads makes the
# benchmark end with status 1.
#
# Mathematical typesetting is not part of the page: no typesetting library is
# installed by ./test; the 200 scripts stand in for the page's own script work.
#
# With "frames", only the frames page is loaded, RUNS times (default 20) by
# each KIND (default program-info; also program-debug, bare, bare-related: the
# bare view started as the program starts, a hidden first view and a related
# one, bare-hidden: the bare view iconified while it loads (xdotool), and
# chromium-kiosk), and each run is printed with when its page was parsed and
# when the images first came on 4 or more of the server's connections at
# once: the engine lets a page in its prioritized load phase have only 2
# low-priority loads a host at a time (besides the visible images, which it
# moves ahead), and ends that phase at a rendering update that finds the page
# parsed and its visible images loaded, or at the load event. A page the
# engine takes for hidden has no rendering updates, and loads all its images
# on 2 connections: a run whose images never spread is slow. Its last line:
# "frames page: N of M runs slow".
#
# Usage: bench/heavy-page.sh [RUNS]
#        bench/heavy-page.sh frames [--delayed-ack] [RUNS [KIND...]]
#   (builds build/ first if needed). --delayed-ack serves as a naive server
#   does (head and body in two sends, Nagle's algorithm on: about 40 ms a
#   request), the conditions under which the slow loads were first seen.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
mode=all
if [[ ${1:-} == frames ]]; then
  mode=frames
  shift
  if [[ ${1:-} == --delayed-ack ]]; then
    mode=frames-delayed-ack
    shift
  fi
  runs=${1:-20}
  shift || true
else
  runs=${1:-5}
fi
bench_init opl-heavy
bench_helper bare webkit2gtk-4.1

cat > "$work/heavy.py" <<'PY'
import json, os, re, statistics, struct, subprocess, sys, tempfile, time, zlib
from localserver import LocalServer
from paint import which
from proctree import pss, tree

exe, bare, runs, work, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
QUESTIONS, IMAGES, SCRIPTS, FRAMES = 2000, 3000, 200, 300

def png(seed):
    """A small 24x24 PNG of its own colour."""
    raw = b"".join(b"\0" + bytes([(seed * 37) & 255, (seed * 11 + y) & 255, (y * 9) & 255] * 24)
                   for y in range(24))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 24, 24, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def page(frames):
    parts = ["<html><head><title>exam</title><style>.q{margin:8px;border-bottom:1px solid #ccc}"
             "img{width:24px;height:24px}</style></head><body><h1>Final examination</h1>"
             # What the engine told the page of its visibility, from the start
             # of the body on (state@ms since the navigation).
             "<script>var visibility = [document.visibilityState + '@' + Math.round(performance.now())];"
             " document.addEventListener('visibilitychange', function() {"
             " visibility.push(document.visibilityState + '@' + Math.round(performance.now())); });</script>"]
    per_question = IMAGES // QUESTIONS
    image = 0
    for q in range(QUESTIONS):
        count = per_question + (1 if q < IMAGES - per_question * QUESTIONS else 0)
        imgs = "".join("<img src='/img/%d.png' alt=''>" % (image + i) for i in range(count))
        image += count
        answers = "".join("<label><input type=radio name=q%d value=%d> answer %d of question %d</label><br>"
                          % (q, a, a, q) for a in range(4))
        parts.append("<div class=q id=q%d><p>%d. Which of the following holds for the case %d? %s</p>%s%s</div>"
                     % (q, q + 1, q, "Consider the statement carefully. " * 3, imgs, answers))
        if frames and q % (QUESTIONS // FRAMES) == 0 and q // (QUESTIONS // FRAMES) < FRAMES:
            parts.append("<iframe src='/sheet/%d' width=200 height=40></iframe>" % (q // (QUESTIONS // FRAMES)))
    parts += ["<script src='/js/%d.js'></script>" % s for s in range(SCRIPTS)]
    parts.append("<script>window.addEventListener('load', function() {"
                 " new Image().src = '/loaded?t=' + (performance.timeOrigin + performance.now())"
                 " + '&parsed=' + performance.timing.domContentLoadedEventStart"
                 " + '&visibility=' + visibility.join(','); });</script>")
    parts.append("</body></html>")
    return "".join(parts).encode()

def script(n):
    first, last = n * QUESTIONS // SCRIPTS, (n + 1) * QUESTIONS // SCRIPTS
    return ("(function() { var sum = 0; for (var q = %d; q < %d; q++) {"
            " var d = document.getElementById('q' + q); if (!d) continue;"
            " d.setAttribute('data-ready', '1'); var inputs = d.getElementsByTagName('input');"
            " for (var i = 0; i < inputs.length; i++) inputs[i].addEventListener('change', function() {});"
            " for (var k = 0; k < 200; k++) sum += Math.sqrt(k * q); } window.s%d = sum; })();"
            % (first, last, n)).encode()

PAGES = {"questions": page(False), "frames": page(True)}
IMAGE_DATA = [png(i) for i in range(64)]
loaded = {}

def answer(path):
    if path.startswith("/loaded"):
        fields = dict(item.split("=") for item in path.split("?")[1].split("&"))
        loaded["parsed"] = float(fields["parsed"]) / 1000
        loaded["t"] = float(fields["t"]) / 1000
        loaded["visibility"] = fields["visibility"]
        return 200, {"Content-Type": "text/plain"}, b""
    if path.startswith("/page/"):
        return PAGES[path[6:]]
    if path.startswith("/img/"):
        return 200, {"Content-Type": "image/png"}, IMAGE_DATA[int(re.findall(r"\d+", path)[0]) % 64]
    if path.startswith("/js/"):
        return 200, {"Content-Type": "application/javascript"}, script(int(re.findall(r"\d+", path)[0]))
    if path.startswith("/sheet/"):
        return b"<html><body style='margin:0'>sheet %s</body></html>" % path[7:].encode()
    return 404, {}, b""

# Keep-alive, as a web server of an institution would.
server = LocalServer(answer, delayed_ack=mode == "frames-delayed-ack")
base = server.base

def measure(command, env, stderr, started=None):
    loaded.clear()
    start = time.time()
    p = subprocess.Popen(command, env=env, stderr=stderr, stdout=subprocess.DEVNULL, start_new_session=True)
    if started: started(p)
    peak, done = 0, None
    while time.time() - start < 120:
        peak = max(peak, sum(pss(q) for q in tree(p.pid)))
        if done is None and "t" in loaded: done = time.time()
        if done is not None and time.time() - done > 1: break
        time.sleep(0.02)
    os.killpg(p.pid, 9); p.wait()
    time.sleep(1)
    loaded["start"] = start - time.time() + time.monotonic()
    loaded["parsed from start"] = loaded["parsed"] - start if "parsed" in loaded else float("nan")
    return (loaded["t"] - start if "t" in loaded else float("nan")), peak

def run_program(kind, level):
    home = tempfile.mkdtemp(dir=work)
    url = base + "/page/" + kind
    config = os.path.join(home, "config.json")
    with open(config, "w") as f:
        json.dump({"startUrls": [url], "allowedUrlRegexps": ["^" + re.escape(base) + "/.*"],
                   "urlWindows": {url: {"left": 0, "top": 0, "width": 0.8, "height": 0.9, "title": "Exam"}},
                   "urlRegexpWindows": {"^" + re.escape(base) + "/sheet/.*": {"left": 0.6, "top": 0, "width": 0.4, "height": 0.4, "title": "Sheet"}}}, f)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), OPL_CONNECTIVITY_CHECK="127.0.0.1:9")
    with open(os.path.join(home, "log"), "w") as log:
        return measure([exe, "-l", level, "--log-colorless", config], env, log)

def minimize(p):
    """Iconifies p's window as soon as it is on screen: its page is then
    hidden for the engine while it loads."""
    windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(p.pid)],
                             capture_output=True, text=True, timeout=60).stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "windowminimize", window], check=True)

def run_bare(kind, start="direct"):
    env = dict(os.environ, HOME=tempfile.mkdtemp(dir=work))
    hidden = start == "hidden"
    return measure([bare, base + "/page/" + kind, "default", "1024", "700", "direct" if hidden else start],
                   env, subprocess.DEVNULL, minimize if hidden else None)

def run_chromium(kind):
    home = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    return measure(["chromium", "--kiosk", "--no-first-run", "--no-default-browser-check",
                    "--user-data-dir=" + os.path.join(home, "profile"), "--password-store=basic"]
                   + (["--no-sandbox"] if os.getuid() == 0 else []) + [base + "/page/" + kind], env, subprocess.DEVNULL)

kinds = [("program-info", lambda k: run_program(k, "info")), ("program-debug", lambda k: run_program(k, "debug")),
         ("bare", run_bare)] + ([("chromium-kiosk", run_chromium)] if which("chromium") else [])
gap = server.request_gap()
print("server: %.3f ms a request on a kept-alive connection (median of 200)" % (gap * 1000))

def image_connections(served, start):
    """The images each connection carried, most first, and when (s from
    start) the images first came on 4 or more connections at once, at least
    5 in a 0.2-s step on each: the end of the page's prioritized load phase
    (2 low-priority loads a host at a time, besides the visible images it
    moves ahead), None if it never came."""
    counts, steps = {}, {}
    for connection, path, at in served:
        if path.startswith("/img/"):
            counts[connection] = counts.get(connection, 0) + 1
            step = steps.setdefault(int((at - start) / 0.2), {})
            step[connection] = step.get(connection, 0) + 1
    spread = [n * 0.2 for n, step in sorted(steps.items()) if sum(1 for c in step.values() if c >= 5) >= 4]
    return sorted(counts.values(), reverse=True), spread[0] if spread else None

if mode.startswith("frames"):
    every = dict(kinds, **{"bare-related": lambda k: run_bare(k, "related"),
                           "bare-hidden": lambda k: run_bare(k, "hidden")})
    chosen = sys.argv[6:] or ["program-info"]
    unknown = [name for name in chosen if name not in every]
    if unknown:
        sys.exit("unknown kind %s (known: %s)" % (", ".join(unknown), ", ".join(every)))
    print("frames page: %d interleaved runs each of %s; images per connection, most first" % (runs, ", ".join(chosen)))
    rows = {name: [] for name in chosen}
    for i in range(runs):
        for name in chosen:
            server.served()
            took, peak = every[name]("frames")
            per, direct = image_connections(server.served(), loaded["start"])
            parsed = loaded["parsed from start"]
            # Slow: the images stayed on 2 connections to the end (the last
            # half second is the page's last few images).
            slow = direct is None or direct > took - 0.5
            rows[name].append((took, slow))
            print("run %2d  %-14s %7.3f s  parsed %6.3f s  on 4+ connections from %s  images per connection [%s]"
                  "  page %s%s" % (i + 1, name, took, parsed, "  never" if direct is None else "%6.3f s" % direct,
                                  " ".join(str(n) for n in per), loaded.get("visibility", "?"),
                                  "  SLOW" if slow else ""), flush=True)
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    failed = False
    for name in chosen:
        times = [t for t, _ in rows[name] if t == t]
        slow = sum(1 for _, late in rows[name] if late)
        failed |= len(times) < len(rows[name])
        print("%-14s median %.3f s [%.3f-%.3f], slow in %d of %d runs%s"
              % (name, statistics.median(times) if times else float("nan"), min(times, default=0),
                 max(times, default=0), slow, len(rows[name]),
                 "" if len(times) == len(rows[name]) else ", %d never loaded" % (len(rows[name]) - len(times))))
    print("frames page: %s" % "; ".join("%s %d of %d runs slow" % (name, sum(1 for _, late in rows[name] if late), runs)
                                        for name in chosen))
    server.stop()
    sys.exit(1 if failed else 0)
results = {}
for i in range(runs):
    for page_kind in ("questions", "frames"):
        for name, run in kinds:
            results.setdefault((page_kind, name), []).append(run(page_kind))

print("heavy page: %d interleaved runs each; %d questions, %d images, %d scripts (+%d frames)"
      % (runs, QUESTIONS, IMAGES, SCRIPTS, FRAMES))
print("page size %d KiB; times from process start to the load event; peak PSS of the process tree"
      % (len(PAGES["questions"]) // 1024))
print("%-10s %-14s %-24s %-22s" % ("page", "", "load event", "peak PSS"))
med = {}
for (page_kind, name), r in results.items():
    t = [x[0] for x in r if x[0] == x[0]]
    m = [x[1] / 1024 for x in r]
    med[(page_kind, name)] = (statistics.median(t) if t else float("nan"), statistics.median(m))
    print("%-10s %-14s %7.3f s [%.3f-%.3f]  %6.1f MiB [%.0f-%.0f]%s" % (
        page_kind, name, med[(page_kind, name)][0], min(t) if t else 0, max(t) if t else 0,
        med[(page_kind, name)][1], min(m), max(m), "" if len(t) == len(r) else "  (%d runs never loaded)" % (len(r) - len(t))))
peers = ["bare"] + (["chromium-kiosk"] if ("questions", "chromium-kiosk") in med else [])
for peer in peers:
    print("ratios to %s (medians):    time     PSS" % peer)
    for page_kind in ("questions", "frames"):
        for name in ("program-info", "program-debug"):
            a, b = med[(page_kind, name)], med[(page_kind, peer)]
            print("  %-10s %-14s        %6.2f   %6.2f" % (page_kind, name, a[0] / b[0], a[1] / b[1]))
print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
a, b = med[("questions", "program-info")], med[("questions", "bare")]
line = "heavy page: time %.2fx bare, PSS %.2fx bare" % (a[0] / b[0], a[1] / b[1])
if "chromium-kiosk" in peers:
    c = med[("questions", "chromium-kiosk")]
    line += "; time %.2fx chromium, PSS %.2fx chromium" % (a[0] / c[0], a[1] / c[1])
print(line)
server.stop()
never = [key for key, r in results.items() if any(x[0] != x[0] for x in r)]
if never:
    print("failed runs (the page never loaded): %s" % ", ".join("%s %s" % key for key in never))
    sys.exit(1)
PY
bench_python "$work/heavy.py" "$exe" "$work/bare" "$runs" "$work" "$mode" "$@"
