"""The candidate's language: the toolbar and its dialogs in German from the
session's locale (the harness) and from the configuration's `language` (the
real program, read through the accessibility bus and the dialog's window
title), and in a right-to-left language the strip laid out mirrored, checked
with a stub Hebrew catalog beside a copy of the harness."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402
from accessibility import AccessibilityBus  # noqa: E402

QUIT_DE = "Orvanta Proctorium beenden"
# A session in German whose machine lacks the German locale: its language
# still chooses the texts.
GERMAN_SESSION = {"LANG": "de_DE.UTF-8", "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""}

STUB_HEBREW = """msgid ""
msgstr ""
"Language: he\\n"
"Content-Type: text/plain; charset=UTF-8\\n"

msgid "Quit"
msgstr "\u05d9\u05e6\u05d9\u05d0\u05d4"
"""


def push_button(name):
    return lambda n: n.role == "push button" and n.name == name


def session_env(base, variables):
    env = dict(base)
    for name, value in variables.items():
        if value:
            env[name] = value
        else:
            env.pop(name, None)
    return env


class ToolbarLanguageTest(unittest.TestCase):
    def test_german_session_names_the_controls_in_german(self):
        bus = AccessibilityBus()
        self.addCleanup(bus.close)
        env = session_env(bus.env(), GERMAN_SESSION)
        with tb.ToolbarRun("--network", "Home,secured,connected", env=env) as run:
            run.wait_for_match(r"harness: texts in de$")
            pid = run.process.pid
            find = lambda predicate, what: bus.wait_for(pid, predicate, what)  # noqa: E731
            find(lambda n: push_button("Beenden")(n) and n.description == "Die Prüfungssitzung beenden",
                 "the quit button in German")
            find(push_button("WLAN-Netzwerke"), "the network button in German")
            find(push_button("Lautstärke"), "the volume button in German")
            self.assertEqual(run.dump().networks, ["<getrennt>", "Home"])
            # The quit confirmation: caption and question.
            tb.click_centre(run.dump().buttons["quit"])
            harness.activate(tb.wait_for_dialog(QUIT_DE))
            find(lambda n: n.role == "label" and n.name == "Möchten Sie diese Sitzung beenden?",
                 "the question in German")
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT_DE)
            self.assertEqual(run.count(r"quit requested"), 0)

    def test_right_to_left_language_mirrors_the_strip(self):
        folder = tempfile.mkdtemp(prefix="opl-rtl-")
        self.addCleanup(shutil.rmtree, folder, True)
        catalogs = os.path.join(folder, "locale", "he", "LC_MESSAGES")
        os.makedirs(catalogs)
        with open(os.path.join(folder, "he.po"), "w", encoding="utf-8") as f:
            f.write(STUB_HEBREW)
        subprocess.run(["msgfmt", "-o", os.path.join(catalogs, "orvanta-pallock.mo"),
                        os.path.join(folder, "he.po")], check=True)
        # The harness finds the catalogs beside its executable.
        program = os.path.join(folder, "toolbar_harness")
        shutil.copy(tb.HARNESS, program)
        width = harness.screen_size()[0]
        for variables, right_to_left in ((GERMAN_SESSION, False),
                                         ({"LANG": "he_IL.UTF-8", "LANGUAGE": "", "LC_ALL": ""}, True)):
            with self.subTest(lang=variables["LANG"]):
                with tb.ToolbarRun("--network", "Home,secured,connected", program=program,
                                   env=session_env(os.environ, variables)) as run:
                    state = run.dump()
                    logo, quit_button = state.bitmaps["logo"], state.buttons["quit"]
                    if right_to_left:
                        # The logo at the right end, the quit button at the left.
                        self.assertLess(quit_button[0] + quit_button[2], width // 4, state.buttons)
                        self.assertGreater(logo[0], width * 3 // 4, state.bitmaps)
                        self.assertLess(state.buttons["quit"][0], state.buttons["volume"][0])
                    else:
                        self.assertLess(logo[0] + logo[2], width // 4, state.bitmaps)
                        self.assertGreater(quit_button[0], width * 3 // 4, state.buttons)
                        self.assertGreater(state.buttons["quit"][0], state.buttons["volume"][0])
                    # The pop-ups open above their buttons either way.
                    shown = tb.show_network_list(run)
                    popup, button = shown.network_popup, shown.buttons["network"]
                    self.assertTrue(tb.placed(popup, button), (popup, button))
                    self.assertLessEqual(abs((popup[0] + popup[2] / 2) - (button[0] + button[2] / 2)), 1,
                                         (popup, button))
                    run.destroy()
                    run.wait_exit()


class ProgramLanguageTest(unittest.TestCase):
    """The real program with `language` set: the toolbar and the quit dialog
    in German whatever the session's locale."""

    def test_configured_language_over_an_english_session(self):
        bus = AccessibilityBus()
        self.addCleanup(bus.close)
        server = harness.Server()
        self.addCleanup(server.stop)
        server.page("/exam", "<html><head><title>Exam</title></head><body>Exam</body></html>")
        url = server.url("/exam")
        browser = harness.Browser({
            "startUrls": [url], "allowedUrls": [url], "noToolbar": False, "language": "de_DE.UTF-8",
            "urlWindows": {url: {"left": 0, "top": 0, "width": 1, "height": 1, "title": "Exam"}}})
        self.addCleanup(browser.cleanup)
        browser.start(base_env=session_env(bus.env(), {"LANG": "C", "LANGUAGE": "", "LC_ALL": ""}))
        browser.wait_for_log("started successfully")
        browser.wait_for_log("candidate texts in de")
        pid = browser.process.pid
        bus.wait_for(pid, lambda n: push_button("Beenden")(n) and n.description == "Die Prüfungssitzung beenden",
                     "the quit button in German")
        exam = harness.wait_until(lambda: (harness.find_windows("Exam") or [None])[0], 20, "the exam window")
        harness.activate(exam)
        # The keyboard's way to the quit button: F6 to the strip, then past the volume.
        harness.key("F6")
        bus.wait_focused(pid, push_button("WLAN-Netzwerke"), "the toolbar")
        harness.key("Tab", "Tab")
        bus.wait_focused(pid, push_button("Beenden"), "the quit button")
        harness.key("Return")
        harness.activate(tb.wait_for_dialog(QUIT_DE))
        bus.wait_for(pid, lambda n: n.role == "label" and n.name == "Möchten Sie diese Sitzung beenden?",
                     "the question in German")
        harness.key("Escape")
        tb.wait_dialog_gone(QUIT_DE)
        # The log stays English.
        self.assertFalse(browser.find_log("beenden"))
        browser.process.terminate()
        browser.wait_exit()


if __name__ == "__main__":
    unittest.main()
