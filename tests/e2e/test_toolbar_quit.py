"""Quitting from the toolbar with key presses on the virtual display: the
confirmation, or the password with its wrong-password warning. The harness's
host logs "quit requested (aborted=1)" and ends with status 10, as the
application does. Drives tests/toolbar/toolbar_harness."""

import os
import sys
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
            # Ten refresh periods with the dialog open: the timer fires, nothing
            # refreshes. Counted from the third: a round asked for just before
            # the dialog opened may still come back in the first ones.
            start = len(run.log_lines())
            paused = []
            for _ in range(10):
                index, _ = run.wait_for_match(r"Debug: toolbar refresh paused: a quit dialog is open$", start)
                paused.append(index)
                start = index + 1
            self.assertEqual(run.count(r"toolbar refresh took", paused[2]), 0, run.log_text())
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
            reject_once(run, "let me in")
            self.assertNotIn("quit requested", run.log_text())
            self.assertNotIn("let me", run.log_text())  # no password in the log

            # The right one quits, once the wait after the wrong one is over
            # (the harness's clock moves only when told).
            open_quit_dialog(run)
            run.advance(1000)
            wait_for_prompt(run, ok=True)
            tb.type_text("let me out")
            tb.press("Return")
            run.wait_for_match(r"Info: quit requested \(aborted=1\)$")
            self.assertEqual(run.wait_exit(), 10, run.log_text())
            self.assertEqual(run.count(r"rejected to quit"), 1)

    def test_each_wrong_password_makes_the_next_try_wait_longer(self):
        with tb.ToolbarRun("--quit-password", "let me out") as run:
            # The first try checks at once.
            open_quit_dialog(run)
            self.assertEqual(wait_for_prompt(run, ok=True).prompt_lines,
                             ["Please enter a password to quit this session.", ""])
            tb.press("Escape")
            tb.wait_dialog_gone(QUIT)
            tb.wait_until(lambda: run.dump().enabled["quit"], 20, "the quit button back")

            reject_once(run, "guess 1")
            for wrong, wait_ms in enumerate([1000, 2000, 4000], start=1):
                with self.subTest(wrong=wrong):
                    open_quit_dialog(run)
                    wait_for_prompt(run, ok=False, wait="Wrong password. Next try in %d s." % (wait_ms // 1000))
                    # Return while the wait runs checks nothing.
                    tb.type_text("let me out")
                    tb.press("Return")
                    run.advance(wait_ms - 1)
                    wait_for_prompt(run, ok=False, wait="Wrong password. Next try in 1 s.")
                    self.assertNotIn("quit requested", run.log_text())
                    self.assertEqual(run.count(r"rejected to quit"), wrong)
                    # Once it is over, OK is back and the next wrong password is checked.
                    run.advance(1)
                    wait_for_prompt(run, ok=True, wait="")
                    tb.press("ctrl+a", "BackSpace")
                    tb.type_text("guess %d" % (wrong + 1))
                    tb.press("Return")
                    dismiss_warning(run, wrong + 1)


def wait_for_prompt(run, ok, wait=None):
    """The dump once the open quit prompt's OK is (not) pressable and, when
    given, its wait line reads wait (it follows the clock a moment later)."""
    def shown(dump):
        if dump.prompt_ok is not ok:
            return None
        if wait is not None and dump.prompt_lines[1] != wait:
            return None
        return dump
    return tb.wait_until(lambda: shown(run.dump()), 20,
                         "the quit prompt with OK %s%s" % ("on" if ok else "off",
                                                           "" if wait is None else " and %r" % wait))


def dismiss_warning(run, count):
    """Waits for the count-th wrong-password warning and closes it."""
    tb.wait_until(lambda: run.count(r"Warning: rejected to quit due to bad password$") >= count, 20,
                  "wrong password number %d" % count)
    # The warning has the prompt's title but no entry.
    tb.wait_until(lambda: run.dump().prompt_ok is None, 20, "the prompt gone")
    warning = tb.wait_until(lambda: harness.find_windows(QUIT) or None, 20,
                            "the wrong-password dialog")[0]
    harness.activate(warning)
    tb.press("Return")
    tb.wait_dialog_gone(QUIT)
    tb.wait_until(lambda: run.dump().enabled["quit"], 20, "the quit button back")


def reject_once(run, password):
    """A wrong password typed into a prompt whose OK is on, and its warning closed."""
    before = run.count(r"rejected to quit")
    open_quit_dialog(run)
    wait_for_prompt(run, ok=True)
    tb.type_text(password)
    tb.press("Return")
    dismiss_warning(run, before + 1)


if __name__ == "__main__":
    unittest.main()
