"""Quitting from the toolbar with key presses on the virtual display: the
confirmation, or the password with its wrong-password warning. The harness's
host logs "quit requested (aborted=1)" and ends with status 10, as the
application does. Drives tests/toolbar/toolbar_harness."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402

QUIT = "Quit Orvanta Proctorium"


def open_quit_dialog(run):
    tb.click_centre(run.dump().buttons["quit"])
    dialog = tb.wait_for_dialog(QUIT)
    harness.activate(dialog)
    return dialog


class QuitConfirmationTest(unittest.TestCase):
    def test_cancel_goes_on_and_ok_quits_with_status_10(self):
        with tb.ToolbarRun() as run:
            open_quit_dialog(run)
            self.assertFalse(run.dump().enabled["quit"])
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT)
            tb.wait_until(lambda: run.dump().enabled["quit"], 20, "the quit button back")
            self.assertNotIn("quit requested", run.log_text())

            open_quit_dialog(run)
            tb.press("Return")
            run.wait_for_match(r"Info: quit requested \(aborted=1\)$")
            self.assertEqual(run.wait_exit(), 10, run.log_text())
            self.assertNotIn("rejected to quit", run.log_text())

    def test_indicators_pause_while_the_dialog_is_open(self):
        # A refresh every 100 ms instead of every 5 s: refreshes before the
        # dialog show the timer runs, and none while it is open.
        with tb.ToolbarRun(env=dict(os.environ, OPL_TOOLBAR_REFRESH_MS="100")) as run:
            run.wait_for_match(r"toolbar refresh took")
            open_quit_dialog(run)
            self.assertFalse(run.dump().enabled["quit"])
            start = len(run.log_lines())
            # Ten refresh periods with the dialog open: the timer fires, nothing refreshes.
            time.sleep(1)
            self.assertEqual(run.count(r"toolbar refresh took", start), 0, run.log_text())
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT)
            run.wait_for_match(r"toolbar refresh took", start)


class QuitPasswordTest(unittest.TestCase):
    def test_wrong_password_warns_and_the_right_one_quits(self):
        with tb.ToolbarRun("--quit-password", "let me out") as run:
            # Cancelling the password dialog changes nothing.
            open_quit_dialog(run)
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT)
            tb.wait_until(lambda: run.dump().enabled["quit"], 20, "the quit button back")

            # A wrong password: the warning, a second dialog, then the session goes on.
            first = open_quit_dialog(run)
            tb.type_text("let me in")
            tb.press("Return")
            run.wait_for_match(r"Warning: rejected to quit due to bad password$")
            warning = tb.wait_until(lambda: [w for w in harness.find_windows(QUIT) if w != first] or None,
                                    20, "the wrong-password dialog")[0]
            harness.activate(warning)
            tb.press("Return")
            tb.wait_dialog_gone(QUIT)
            tb.wait_until(lambda: run.dump().enabled["quit"], 20, "the quit button back")
            self.assertNotIn("quit requested", run.log_text())
            self.assertNotIn("let me", run.log_text())  # no password in the log

            # The right one quits.
            open_quit_dialog(run)
            tb.type_text("let me out")
            tb.press("Return")
            run.wait_for_match(r"Info: quit requested \(aborted=1\)$")
            self.assertEqual(run.wait_exit(), 10, run.log_text())
            self.assertEqual(run.count(r"rejected to quit"), 1)


if __name__ == "__main__":
    unittest.main()
