"""The engine's set-up as pages and the server see it: user agent, switches,
no context menu, and the end of the browser with the program that started it."""

import json
import os
import signal
import subprocess
import unittest

from harness import EXECUTABLE, Browser, Server, activate, frame_geometry, screenshot, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}


class EngineTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def start(self, body, **extra):
        url = self.server.url("/start")
        self.server.page("/start", "<html><body style='margin:0;background:#2a6f4a'>%s</body></html>" % body)
        browser = Browser(dict({"startUrls": [url], "allowedUrls": [url], "urlWindows": {url: WINDOW}}, **extra))
        self.addCleanup(browser.cleanup)
        return browser.start()

    def test_user_agent_and_switches_reach_the_engine(self):
        script = "<script>new Image().src = '/js-ran'</script>"
        cases = [
            # (config, expected user agent test, script runs)
            ({"userAgent": "ExamAgent/1.0 (test)"}, lambda ua: ua == "ExamAgent/1.0 (test)", True),
            ({"userAgentProduct": "ExamKit/2.5"}, lambda ua: ua.endswith(" ExamKit/2.5") and "AppleWebKit" in ua, True),
            ({"cefArgs": {"disable-javascript": "", "no-such-switch": "1"}}, lambda ua: "AppleWebKit" in ua, False),
        ]
        for config, agent_ok, script_runs in cases:
            with self.subTest(config=config):
                before = self.server.count("/js-ran")
                browser = self.start(script + "<img src='/img'>", **config)
                self.server.wait_for_request("/img", times=self.server.count("/img") + 1)
                agent = self.server.headers("/start")["User-Agent"]
                self.assertTrue(agent_ok(agent), agent)
                if script_runs:
                    self.server.wait_for_request("/js-ran", times=before + 1)
                else:
                    # The script stands before the image: by the first paint of
                    # the parsed page it would have asked for /js-ran.
                    browser.wait_for_log("started successfully")
                    self.assertEqual(self.server.count("/js-ran"), before)
                    self.assertTrue(browser.has_log("engine switch no-such-switch has no equivalent, ignored"))
                browser.cleanup()

    def test_camera_and_microphone_requests_follow_the_media_switch(self):
        page = ("<script>try { navigator.mediaDevices.getUserMedia({audio: true}).then("
                "function() { new Image().src = '/media?granted' },"
                "function(e) { new Image().src = '/media?' + e.name }) }"
                "catch (e) { new Image().src = '/media?unavailable' }</script>")
        # The engine's stand-in devices make the request reach the permission step on
        # a machine without camera or microphone.
        mock = {"enable-mock-capture-devices": ""}
        for config, granted in (({"cefArgs": mock}, True), ({"cefArgs": mock, "noDefaultCefArgs": True}, False)):
            with self.subTest(config=config):
                browser = self.start(page, **config)
                wait_until(lambda: [p for p in self.server.requests() if p.startswith("/media?")], 30,
                           "the page's media result")
                self.assertEqual(browser.has_log("granted camera and microphone access"), granted)
                self.assertEqual(self.server.count("/media?granted"), 1 if granted else 0)
                browser.cleanup()
                self.server._requests.clear()

    def test_right_click_shows_no_menu(self):
        # The page reports the keys it gets: a menu, had one opened, would take
        # the key pressed after the right click.
        browser = self.start("<script>addEventListener('keydown', function(e) {"
                             " new Image().src = '/key?' + e.key })</script>")
        wid = browser.wait_for_frames(1)[0]

        def painted_centre():
            # The window manager may still move the new window to its place, so
            # its centre is taken afresh each time.
            x, y, w, h = frame_geometry(wid)
            centre = (x + w // 2, y + h // 2)
            return centre if screenshot().pixel(*centre) == (0x2a, 0x6f, 0x4a) else None
        cx, cy = wait_until(painted_centre, 20, "the page painted")
        activate(wid)
        subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "3"], check=True)
        subprocess.run(["xdotool", "key", "x"], check=True)
        self.server.wait_for_request("/key?x")
        # A menu would cover the page right of and below the pointer.
        image = screenshot()
        self.assertEqual(image.colours(cx + 2, cy + 2, 150, 150), {(0x2a, 0x6f, 0x4a)})
        self.assertTrue(browser.running())

    def test_the_browser_ends_with_the_program_that_started_it(self):
        url = self.server.url("/start")
        self.server.page("/start", "<body>exam</body>")
        browser = Browser({"startUrls": [url], "allowedUrls": [url], "urlWindows": {url: WINDOW}})
        self.addCleanup(browser.cleanup)
        browser.write_config()
        env = dict(os.environ, HOME=browser.home, XDG_CACHE_HOME=os.path.join(browser.dir, "cache"))
        log = os.path.join(browser.dir, "log")
        launcher = subprocess.Popen(["/bin/sh", "-c", '"$0" -l debug "$1" 2>"$2" & echo $!; wait',
                                     EXECUTABLE, browser.config_path, log],
                                    env=env, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(lambda: os.killpg(launcher.pid, signal.SIGKILL) if launcher.poll() is None else None)
        pid = int(launcher.stdout.readline())
        wait_until(lambda: os.path.exists(log) and "started successfully" in open(log).read(), 30,
                   "the browser to start")
        self.server.wait_for_request("/start")

        def alive():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().split(")")[1].split()[0] != "Z"
            except FileNotFoundError:
                return False
        self.assertTrue(alive())
        launcher.kill()
        launcher.wait()
        wait_until(lambda: not alive(), 20, "the browser to end with its parent")


if __name__ == "__main__":
    unittest.main()
