"""The engine's and the toolkit's debugging doors stay shut whatever the
environment or the user's toolkit settings say: started with each variable
that opens an inspector or weakens the engine, the browser names it in a
warning, removes it, and nothing opens (no inspector window, no inspector
server listening, no debugging object in pages, the sandbox on)."""

import os
import socket
import subprocess
import unittest

from harness import BrowserTestCase, activate, click, find_windows, geometry, key, wait_until

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}
INSPECTOR = "GTK Inspector"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def parent_names(pid):
    """The command names of pid's ancestors."""
    names = []
    while pid > 1:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            pid = int(fields[1])
            with open("/proc/%d/comm" % pid) as f:
                names.append(f.read().strip())
        except (OSError, IndexError):
            break
    return names


class DebugDoorsTest(BrowserTestCase):
    def start(self, env, page="<body><h1>exam</h1></body>"):
        self.server.page("/start", page)
        url = self.server.url("/start")
        browser = self.browser({"startUrls": [url], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                                "urlWindows": {url: WINDOW}})
        browser.start(env=env)
        browser.wait_for_log("started successfully")
        wid = browser.wait_for_frames(1)[0]
        self.server.wait_for_request("/start")
        return browser, wid

    def assert_removed(self, browser, name):
        self.assertTrue(browser.has_log_starting("removed %s from the environment" % name),
                        browser.log_text())

    def test_inspector_servers_do_not_listen(self):
        for name in ("WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"):
            with self.subTest(variable=name):
                port = free_port()
                browser, _ = self.start({name: "127.0.0.1:%d" % port})
                self.assert_removed(browser, name)
                self.assertFalse(listening(port))
                browser.kill()

    def test_no_toolkit_inspector_window(self):
        for name, value in (("GTK_DEBUG", "interactive"), ("GTK_INSPECTOR_DISPLAY", ":0"),
                            ("GOBJECT_DEBUG", "instance-count"), ("G_DEBUG", "fatal-warnings")):
            with self.subTest(variable=name):
                browser, wid = self.start({name: value})
                self.assert_removed(browser, name)
                self.assertEqual(find_windows(INSPECTOR), [])
                self.assertEqual(browser.frames(), [wid])
                browser.kill()

    def test_the_inspector_keys_do_nothing_even_when_the_settings_enable_them(self):
        page = ("<body style='margin:0'><input id='t' style='width:100vw;height:100vh'><script>document.getElementById('t').oninput ="
                " function() { new Image().src = '/typed?' + this.value }</script></body>")
        self.server.page("/start", page)
        url = self.server.url("/start")
        for keys in ("ctrl+shift+d", "ctrl+shift+i"):
            with self.subTest(keys=keys):
                browser = self.browser({"startUrls": [url],
                                        "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                                        "urlWindows": {url: WINDOW}})
                # The user's toolkit settings turn the key binding on.
                settings = os.path.join(browser.dir, "config", "glib-2.0", "settings")
                os.makedirs(settings)
                with open(os.path.join(settings, "keyfile"), "w") as f:
                    f.write("[org/gtk/settings/debug]\nenable-inspector-keybinding=true\n"
                            "inspector-warning=false\n")
                browser.start(env={"GSETTINGS_BACKEND": "keyfile"})
                browser.wait_for_log("started successfully")
                wid = browser.wait_for_frames(1)[0]
                x, y, w, h = geometry(wid)
                activate(wid)
                click(x + w // 2, y + h // 2)
                # The entry has the keyboard once a key typed there reaches the page.
                mark = len(self.server.requests())

                def typed_since_mark():
                    return [r for r in self.server.requests()[mark:] if r.startswith("/typed?")]
                wait_until(lambda: key("a") or typed_since_mark(), 20, "the entry to take keys",
                           interval=0.5)
                key(keys)
                # A key typed after them reaching the page: they have been handled.
                key("x")
                wait_until(lambda: [r for r in typed_since_mark() if r.endswith("x")], 20,
                           "the key after them")
                self.assertEqual(find_windows(INSPECTOR), [])
                self.assertEqual(browser.frames(), [wid])
                browser.kill()

    def test_pages_get_no_debugging_object(self):
        browser, _ = self.start({"JSC_useDollarVM": "1"},
                                "<body><script>new Image().src = '/vm?' + typeof $vm</script></body>")
        self.assert_removed(browser, "JSC_useDollarVM")
        self.server.wait_for_request("/vm?undefined")

    def test_the_web_process_stays_in_its_sandbox(self):
        browser, _ = self.start({"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
                                 "WEBKIT_FORCE_SANDBOX": "0"})
        self.assert_removed(browser, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")
        self.assert_removed(browser, "WEBKIT_FORCE_SANDBOX")
        if browser.has_log_starting("web process sandbox unavailable"):
            self.skipTest("bubblewrap cannot run here")
        pids = wait_until(lambda: [int(p) for p in subprocess.run(
            ["pgrep", "-f", "WebKitWebProcess"], capture_output=True, text=True).stdout.split()
            if "bwrap" in parent_names(int(p))] or None, 20, "a sandboxed web process")
        self.assertTrue(pids)

    def test_modules_other_than_the_accessibility_bridge_are_dropped(self):
        cases = [
            ("gail:atk-bridge", None),
            ("atk-bridge:canberra-gtk-module", "removed modules other than the accessibility bridge from GTK_MODULES"),
            ("canberra-gtk-module", "removed GTK_MODULES from the environment"),
        ]
        for value, warning in cases:
            with self.subTest(modules=value):
                browser, _ = self.start({"GTK_MODULES": value})
                if warning is None:
                    self.assertFalse(browser.find_log("GTK_MODULES"), browser.log_text())
                else:
                    self.assertTrue(browser.has_log_starting(warning), browser.log_text())
                browser.kill()


if __name__ == "__main__":
    unittest.main()
