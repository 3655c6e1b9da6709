"""The ways out around the request policy, kept shut: the engine's print
dialog and file chooser, a page's full-screen request, every end of the session
(quit address with dialogs open, the quit password on every end the candidate
causes, signals), pages whose web process dies or hangs, and an unclean end
that leaves nothing for the next candidate."""

import hashlib
import os
import signal
import subprocess
import unittest

from harness import (BrowserTestCase, activate, click, find_windows, geometry, key, wait_until,
                     web_processes)

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
QUIT = "Quit Orvanta Proctorium"
NOTICE = "Orvanta Browser"
RETRY = "Failed to Load the Test"
PASSWORD = "let me out"


class LockdownTest(BrowserTestCase):
    def config(self, window=None, **extra):
        url = self.server.url("/start")
        return dict({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                     "urlWindows": {url: window or WINDOW}, "quitUrl": self.server.url("/quit")},
                    **extra)

    def start(self, page, **extra):
        self.server.page("/start", page)
        browser = self.browser()
        downloads = os.path.join(browser.dir, "dl")
        os.makedirs(downloads)
        browser.config = self.config(**dict({"downloadDir": downloads}, **extra))
        browser.start()
        browser.wait_for_log("started successfully")
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        return browser, wid

    def click_page(self, wid):
        x, y, w, h = geometry(wid)
        activate(wid)
        click(x + w // 2, y + h // 2)

    def assert_clean_end(self, browser, status=0, timeout=30):
        self.assertEqual(browser.wait_exit(timeout), status)
        self.assertIn("closing gracefully...", browser.log_text())
        self.assertNotIn("closing disgracefully", browser.log_text())
        self.assertNotIn("Fatal:", browser.log_text())

    # --- the engine's own windows --------------------------------------------

    def test_print_opens_no_dialog(self):
        browser, wid = self.start("<body><h1>exam</h1><script>addEventListener('load', function() {"
                                  "setTimeout(function() { window.print(); new Image().src = '/printed' }, 300)"
                                  "})</script></body>")
        browser.wait_for_log("refused print request")
        self.server.wait_for_request("/printed")
        self.assertEqual(browser.frames(), [wid])
        self.assertTrue(browser.running())

    def test_fullscreen_keeps_the_window_in_place(self):
        browser, wid = self.start(
            "<body style='margin:0'><button id='b' style='width:100vw;height:100vh'>full</button><script>"
            "document.getElementById('b').onclick = function() {"
            "  document.documentElement.requestFullscreen().then(function() {"
            "    new Image().src = '/full?' + (document.fullscreenElement ? 1 : 0) });"
            "};</script></body>")
        before = geometry(wid)
        self.click_page(wid)
        browser.wait_for_log("kept a full-screen request inside its window")
        self.server.wait_for_request("/full?1")
        self.assertEqual(geometry(wid), before)
        self.assertEqual(browser.frames(), [wid])

    FULLSCREEN_KEYS_PAGE = (
        "<body style='margin:0'><div id='stage' style='width:100vw;height:100vh;background:#369'>"
        "<button id='b' style='width:50vw;height:50vh'>full</button></div><script>"
        "document.getElementById('b').onclick = function() {"
        "  document.getElementById('stage').requestFullscreen() };"
        "document.addEventListener('fullscreenchange', function() {"
        "  new Image().src = '/change?' + (document.fullscreenElement ? 1 : 0) });"
        "document.addEventListener('keydown', function(e) {"
        "  new Image().src = '/key?key=' + encodeURIComponent(e.key) + '&code=' + e.code +"
        "    '&keyCode=' + e.keyCode + '&full=' + (document.fullscreenElement ? 1 : 0);"
        "  if (e.key == 'x') document.exitFullscreen();"
        "});</script></body>")

    def full_screen_session(self, **extra):
        browser, wid = self.start(self.FULLSCREEN_KEYS_PAGE, **extra)
        before = geometry(wid)
        x, y, _, _ = before
        activate(wid)
        click(x + 20, y + 20)
        self.server.wait_for_request("/change?1")
        return browser, wid, before

    def test_every_key_reaches_a_full_screen_page_until_the_page_leaves(self):
        browser, wid, before = self.full_screen_session()
        for pressed, seen in (("j", "key=j&code=KeyJ&keyCode=74"), ("f", "key=f&code=KeyF&keyCode=70"),
                              ("shift+f", "key=F&code=KeyF&keyCode=70"),
                              ("Escape", "key=Escape&code=Escape&keyCode=27"),
                              ("f", "key=f&code=KeyF&keyCode=70"), ("a", "key=a&code=KeyA&keyCode=65")):
            with self.subTest(key=pressed):
                times = self.server.count("/key?%s&full=1" % seen) + 1
                key(pressed)
                self.server.wait_for_request("/key?%s&full=1" % seen, times=times)
        self.assertEqual(self.server.count("/change?0"), 0)
        self.assertEqual(geometry(wid), before)
        self.assertEqual(browser.frames(), [wid])
        # The page's own exitFullscreen() leaves; then f is an ordinary key again.
        key("x")
        self.server.wait_for_request("/change?0")
        key("f")
        self.server.wait_for_request("/key?key=f&code=KeyF&keyCode=70&full=0")
        self.assertEqual(geometry(wid), before)

    def test_escape_leaves_full_screen_when_the_administrator_says_so(self):
        browser, wid, before = self.full_screen_session(escapeLeavesFullscreen=True)
        key("f")
        self.server.wait_for_request("/key?key=f&code=KeyF&keyCode=70&full=1")
        key("Escape")
        self.server.wait_for_request("/change?0")
        self.assertEqual(geometry(wid), before)

    def test_a_colour_input_opens_no_window(self):
        browser, wid = self.start(
            "<body style='margin:0'><input type='color' id='c' value='#336699'"
            " style='width:100vw;height:100vh;display:block'><script>"
            "document.getElementById('c').onclick = function() {"
            "  setTimeout(function() { new Image().src = '/after?' +"
            "    document.getElementById('c').value.slice(1) }, 1000) };</script></body>")
        self.click_page(wid)
        self.server.wait_for_request("/after?336699")
        browser.wait_for_log("refused colour chooser")
        self.assertEqual(browser.frames(), [wid])
        self.assertTrue(browser.running())

    # --- uploads -------------------------------------------------------------

    UPLOAD_PAGE = ("<body style='margin:0'><input type='file' %s id='f' "
                   "style='width:100vw;height:100vh;display:block'><script>"
                   "document.getElementById('f').onchange = function() {"
                   "  var names = []; for (var i = 0; i < this.files.length; i++) names.push(this.files[i].name);"
                   "  new Image().src = '/picked?' + names.join(',');"
                   "};</script></body>")

    def upload_session(self, attributes, files):
        self.server.page("/start", self.UPLOAD_PAGE % attributes)
        browser = self.browser()
        downloads = os.path.join(browser.dir, "exam-files")
        os.makedirs(downloads)
        for name in files:
            with open(os.path.join(downloads, name), "w") as f:
                f.write("content of " + name)
        browser.config = self.config(downloadDir=downloads)
        browser.start()
        browser.wait_for_log("started successfully")
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        return browser, wid, downloads

    def test_an_empty_download_folder_cancels_the_upload_with_a_notice(self):
        browser, wid, _ = self.upload_session("", [])
        self.click_page(wid)
        browser.wait_for_log("no file to offer for upload, request cancelled")
        browser.wait_for_log("message box: There is no file to upload. Download the file first.")
        notice = wait_until(lambda: find_windows(NOTICE), 15, "the notice")[0]
        activate(notice)
        key("Return")
        wait_until(lambda: not find_windows(NOTICE), 15, "the notice to close")
        self.assertEqual(browser.frames(), [wid])
        self.assertTrue(browser.running())

    def test_the_picker_offers_only_the_download_folder_and_hands_over_the_choice(self):
        browser, wid, downloads = self.upload_session("multiple", ["task.txt", "data.csv"])
        secret = os.path.join(browser.dir, "config.json")
        os.symlink(secret, os.path.join(downloads, "settings.json"))
        os.makedirs(os.path.join(downloads, "sub"))
        self.click_page(wid)
        browser.wait_for_log("offering for upload: data.csv, task.txt")
        picker = wait_until(lambda: find_windows("Choose Files to Upload"), 15, "the picker")[0]
        activate(picker)
        key("ctrl+a")
        key("Return")
        self.server.wait_for_request("/picked?data.csv,task.txt")
        wait_until(lambda: not find_windows("Choose Files to Upload"), 15, "the picker to close")
        self.assertTrue(browser.has_log("uploading file %s" % os.path.join(os.path.realpath(downloads), "task.txt")))

    def test_the_type_filter_narrows_the_offer_and_cancel_cancels(self):
        browser, wid, _ = self.upload_session("accept='text/plain'", ["task.txt", "notes.pdf"])
        self.click_page(wid)
        browser.wait_for_log("offering for upload: task.txt")
        picker = wait_until(lambda: find_windows("Choose a File to Upload"), 15, "the picker")[0]
        activate(picker)
        key("Escape")
        browser.wait_for_log("upload cancelled")
        self.click_page(wid)
        picker = wait_until(lambda: find_windows("Choose a File to Upload"), 15, "the picker again")[0]
        activate(picker)
        key("Return")
        self.server.wait_for_request("/picked?task.txt")
        self.assertFalse([p for p in self.server.requests() if p.startswith("/picked?") and "pdf" in p])

    # --- every end of the session --------------------------------------------

    def test_the_quit_address_ends_the_session_with_a_notice_open_and_notices_never_stack(self):
        go = {"quit": False}
        self.server.route("/go", lambda _: (200, {"Content-Type": "text/plain"}, "yes" if go["quit"] else "no"))
        self.server.file("/one.txt", b"one", filename="one.txt")
        self.server.file("/two.txt", b"two", filename="two.txt")
        browser, wid = self.start(
            "<body><h1>exam</h1><iframe src='/one.txt'></iframe><iframe src='/two.txt'></iframe><script>"
            "setInterval(function() { fetch('/go').then(function(r) { return r.text() }).then(function(t) {"
            "  if (t == 'yes') { new Image().src = '/quit' } }) }, 200);</script></body>")
        wait_until(lambda: len(browser.find_log(r"Info: downloaded file ")) == 2, 30, "both downloads")
        browser.wait_for_log("message box: The download is complete.")
        notice = wait_until(lambda: find_windows(NOTICE), 15, "the notice")
        self.assertEqual(len(notice), 1)
        self.assertEqual(len(browser.find_log("message box:")), 1)
        # The second notice comes once the first is answered.
        activate(notice[0])
        key("Return")
        wait_until(lambda: len(browser.find_log("message box:")) == 2, 15, "the second notice")
        self.assertEqual(len(wait_until(lambda: find_windows(NOTICE), 15, "the second notice")), 1)

        go["quit"] = True
        self.assert_clean_end(browser, 0, timeout=15)

    def type_password(self, text):
        activate(wait_until(lambda: find_windows(QUIT), 15, "the password prompt")[0])
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        key("Return")

    def test_the_quit_password_guards_the_retry_offers_cancel(self):
        digest = hashlib.sha256(PASSWORD.encode()).hexdigest()
        window = dict(WINDOW, loadedTimeout=1500, loadedUrls=[self.server.url("/never")])
        browser, wid = self.start("<body><h1>a test that never says it has loaded</h1></body>",
                                  window=window, quitPasswordHash=digest)
        browser.wait_for_log("offering to retry loading the test")
        activate(wait_until(lambda: find_windows(RETRY), 15, "the retry offer")[0])
        key("Escape")
        # Cancel asks for the password; cancelling that brings the offer back.
        activate(wait_until(lambda: find_windows(QUIT), 15, "the password prompt")[0])
        key("Escape")
        wait_until(lambda: len(browser.find_log("offering to retry loading the test")) == 2, 15,
                   "the offer again")
        self.assertTrue(browser.running())
        self.assertFalse(browser.has_log("initiated quit sequence"))

        # The right password ends the session with status 0.
        activate(wait_until(lambda: find_windows(RETRY), 15, "the retry offer")[0])
        key("Escape")
        self.type_password(PASSWORD)
        self.assert_clean_end(browser, 0)
        self.assertTrue(browser.has_log("initiated quit sequence"))
        self.assertNotIn(PASSWORD, browser.log_text())

    def test_the_quit_password_guards_closing_the_last_window(self):
        digest = hashlib.sha256(PASSWORD.encode()).hexdigest()
        browser, wid = self.start("<body><h1>exam</h1></body>", quitPasswordHash=digest)
        # A wrong password warns, and the session goes on.
        activate(wid)
        key("alt+F4")
        prompt = wait_until(lambda: find_windows(QUIT), 15, "the password prompt")[0]
        self.type_password("wrong")
        browser.wait_for_log("rejected to quit due to bad password")
        activate(wait_until(lambda: [w for w in find_windows(QUIT) if w != prompt], 15, "the warning")[0])
        key("Return")
        wait_until(lambda: not find_windows(QUIT), 15, "the warning to close")
        self.assertTrue(browser.running())
        self.assertEqual(browser.frames(), [wid])
        self.assertFalse(browser.has_log_starting("no web views remain"))

        # The right one ends the session with status 0; it is checked once a
        # second has passed since the wrong one (Return does nothing before).
        activate(wid)
        key("alt+F4")
        self.type_password(PASSWORD)
        wait_until(lambda: not browser.running() or key("Return") or not find_windows(QUIT), 20,
                   "the right password taken", interval=0.5)
        self.assert_clean_end(browser, 0)
        self.assertTrue(browser.has_log("no web views remain, closing..."))

    def test_the_quit_address_ends_a_session_with_the_password_prompt_open(self):
        digest = hashlib.sha256(PASSWORD.encode()).hexdigest()
        go = {"quit": False}
        self.server.route("/go", lambda _: (200, {"Content-Type": "text/plain"}, "yes" if go["quit"] else "no"))
        browser, wid = self.start(
            "<body><h1>exam</h1><script>setInterval(function() { fetch('/go').then(function(r) {"
            " return r.text() }).then(function(t) { if (t == 'yes') { new Image().src = '/quit' } }) }, 200)"
            "</script></body>", quitPasswordHash=digest)
        activate(wid)
        key("alt+F4")
        wait_until(lambda: find_windows(QUIT), 15, "the password prompt")
        go["quit"] = True
        self.assert_clean_end(browser, 0, timeout=15)

    def test_signals_end_the_session_in_order(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(signal=name):
                self.server.route("/ready", lambda _: (200, {"Content-Type": "text/plain"}, "ok"))
                ready = self.server.count("/ready")
                browser, wid = self.start("<body><h1>exam</h1><script>localStorage.setItem('k', 'v');"
                                          "caches.open('c').then(function() { return fetch('/ready') })"
                                          "</script></body>")
                # Once the page has written what it writes.
                self.server.wait_for_request("/ready", times=ready + 1)
                os.kill(browser.pid, getattr(signal, name))
                self.assert_clean_end(browser, 0)
                self.assertTrue(browser.has_log("received signal %s, ending the session" % name))
                # The engine's data and cache folders are gone; only local storage may stay.
                browser.wait_for_clean_cache()

    # --- crashed and hung pages ----------------------------------------------

    def test_a_killed_web_process_reloads_the_page_and_repeated_ends_offer_a_retry(self):
        browser, wid = self.start("<body><h1>exam</h1></body>")
        killed = set()
        for end in range(1, 4):
            # The web process the last reload started, not one already killed
            # that is still on its way out.
            processes = wait_until(lambda: [p for p in web_processes(browser.pid) if p not in killed], 20,
                                   "a new web process (end %d)" % end)
            for pid in processes:
                os.kill(pid, signal.SIGKILL)
            killed.update(processes)
            if end < 3:
                wait_until(lambda: len(browser.find_log(r"web process ended \(crashed\), reloading")) >= end,
                           20, "reload %d" % end)
                self.server.wait_for_request("/start", times=end + 1)
        browser.wait_for_log("offering to retry loading the test")
        self.assertEqual(self.server.count("/start"), 3)
        self.assertTrue(browser.running())

    def test_a_web_process_that_cannot_reach_the_display_waits_and_the_browser_lives(self):
        browser, wid = self.start("<body><h1>exam</h1></body>")
        display = os.environ["DISPLAY"].lstrip(":").split(".")[0]
        socket = "/tmp/.X11-unix/X" + display
        hidden = socket + ".hidden-by-test"
        processes = wait_until(lambda: web_processes(browser.pid), 20, "a web process")
        os.rename(socket, hidden)
        try:
            for pid in processes:
                os.kill(pid, signal.SIGKILL)
            browser.wait_for_log("web process ended (crashed), no new one can reach the display "
                                 "(%s is missing), waiting for it" % socket)
            self.assertTrue(browser.running())
        finally:
            os.rename(hidden, socket)
        browser.wait_for_log("the display's socket is back, reloading")
        self.server.wait_for_request("/start", times=2)
        self.assertTrue(browser.running())

        # Gone for longer: the retry offer, whose OK waits for the socket too.
        processes = wait_until(lambda: web_processes(browser.pid), 20, "a new web process")
        os.rename(socket, hidden)
        try:
            for pid in processes:
                os.kill(pid, signal.SIGKILL)
            browser.wait_for_log("the display's socket is still missing, offering to retry", timeout=40)
            activate(wait_until(lambda: find_windows(RETRY), 15, "the retry offer")[0])
            key("Return")
            browser.wait_for_log("cannot retry yet: %s is missing" % socket)
            wait_until(lambda: len(browser.find_log("offering to retry loading the test")) == 2, 15,
                       "the offer again")
            self.assertTrue(browser.running())
        finally:
            os.rename(hidden, socket)
        activate(wait_until(lambda: find_windows(RETRY), 15, "the retry offer")[0])
        key("Return")
        self.server.wait_for_request("/start", times=3)
        self.assertTrue(browser.running())
        self.assertFalse(browser.find_log(r" Error: signal "))

    def test_a_spinning_page_is_replaced(self):
        served = {"n": 0}

        def start_page(_):
            served["n"] += 1
            body = ("<body><h1>spin</h1><script>addEventListener('load', function() {"
                    "new Image().src = '/spinning'; setTimeout(function() { for (;;) {} }, 0) })"
                    "</script></body>" if served["n"] == 1 else "<body><h1>calm</h1></body>")
            return 200, {"Content-Type": "text/html"}, body

        self.server.route("/start", start_page)
        browser = self.browser(self.config()).start()
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/spinning")

        # The engine checks on its web process when input arrives; the
        # candidate clicks until it notices.
        def noticed():
            if browser.has_log_starting("web process unresponsive"):
                return True
            self.click_page(wid)
            key("a")
            return False
        wait_until(noticed, 60, "the hang to be noticed", interval=1.0)
        browser.wait_for_log("web process ended (unresponsive), reloading", timeout=20)
        self.server.wait_for_request("/start", times=2)
        self.assertTrue(browser.running())

    # --- nothing left for the next candidate ---------------------------------

    def test_a_killed_session_leaves_no_databases_or_caches_without_recovery(self):
        self.server.page("/store", "<body><script>"
                         "var open = indexedDB.open('exam', 1);"
                         "open.onupgradeneeded = function() { open.result.createObjectStore('answers') };"
                         "open.onsuccess = function() {"
                         "  var tx = open.result.transaction('answers', 'readwrite');"
                         "  tx.objectStore('answers').put('forty-two', 'q1');"
                         "  tx.oncomplete = function() { caches.open('exam').then(function(c) {"
                         "    return c.put('/answer', new Response('forty-two')) }).then(function() {"
                         "    new Image().src = '/stored' }) } };</script></body>")
        self.server.page("/check", "<body><script>"
                         "caches.keys().then(function(keys) { indexedDB.databases().then(function(dbs) {"
                         "  new Image().src = '/found?db=' + dbs.length + '&cache=' + keys.length }) })"
                         "</script></body>")
        url = self.server.url("/store")
        first = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                              "urlWindows": {url: WINDOW}, "crashRecoveryMinutes": 0}).start()
        self.server.wait_for_request("/stored")
        first.kill()  # SIGKILL: no orderly end
        self.assertGreater(len(os.listdir(first.cache_dir)), 1)

        url = self.server.url("/check")
        second = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                               "urlWindows": {url: WINDOW}, "crashRecoveryMinutes": 0},
                              keep_home=first.dir).start()
        self.server.wait_for_request("/found?db=0&cache=0")
        second.kill()


if __name__ == "__main__":
    unittest.main()
