"""The toolbar strip on the virtual display: where it sits, how high it is, and
its indicators against real peers (PulseAudio's null sink, UPower from
python3-dbusmock). Drives tests/toolbar/toolbar_harness."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402

BACKGROUND = (236, 236, 236)


def toolbar_window(run, width):
    """The strip's X window: the visible window of the harness as wide as the display."""
    def find():
        for wid in run.windows():
            if harness.geometry(wid)[2] == width:
                return wid
        return None
    return tb.wait_until(find, 20, "the toolbar window")


class StripPlacementTest(unittest.TestCase):
    def test_strip_at_the_bottom_of_the_work_area_two_icons_high(self):
        width, height = harness.screen_size()
        self.assertEqual((width, height), (1920, 1080))
        with tb.ToolbarRun() as run:
            wid = toolbar_window(run, width)
            # 1080 pixels high: 32-pixel icons, a 64-pixel strip.
            self.assertEqual(harness.geometry(wid), (0, 1080 - 64, 1920, 64))
            self.assertEqual(run.dump().icon, 32)
            self.assertNotIn("_NET_WM_STATE_ABOVE", harness.xprop(wid, "_NET_WM_STATE"))
            run.wait_for_refresh()
            image = harness.screenshot()
            # Between logo and indicators the strip is its plain background from
            # its top row to the bottom of the screen, and nothing of it shows above.
            for y in range(1080 - 64, 1080):
                self.assertEqual(image.pixel(960, y), BACKGROUND, y)
            self.assertNotEqual(image.pixel(960, 1080 - 65), BACKGROUND)

    def test_kiosk_strip_covers_the_bottom_of_the_display_and_stays_on_top(self):
        with tb.ToolbarRun("--kiosk") as run:
            wid = toolbar_window(run, 1920)
            self.assertEqual(harness.geometry(wid), (0, 1080 - 64, 1920, 64))
            tb.wait_until(lambda: "_NET_WM_STATE_ABOVE" in harness.xprop(wid, "_NET_WM_STATE"), 20,
                          "the strip to stay on top")

    def test_a_display_one_pixel_taller_than_1080_gives_48_pixel_icons(self):
        with tb.PrivateDisplay("1280x1081x24") as display, tb.ToolbarRun(display=display.name) as run:
            state = run.dump()
            self.assertEqual(state.icon, 48)
            self.assertEqual(state.strip, (0, 1081 - 96, 1280, 96))
            # Every control sits inside the strip.
            for name, rect in list(state.buttons.items()) + list(state.bitmaps.items()):
                x, y, w, h = rect
                self.assertGreaterEqual(y, 1081 - 96, name)
                self.assertLessEqual(y + h, 1081, name)


class VolumeTest(unittest.TestCase):
    def setUp(self):
        tb.pactl("set-sink-mute", "opl_null", "0")
        tb.pactl("set-sink-volume", "opl_null", "10%")

    def tearDown(self):
        tb.pactl("set-sink-mute", "opl_null", "0")
        tb.pactl("set-sink-volume", "opl_null", "50%")

    def test_volume_icon_follows_the_sink(self):
        with tb.ToolbarRun() as run:
            run.wait_for_refresh()
            button = run.dump().buttons["volume"]
            tb.move_pointer(10, 10)  # no hover highlight on the button
            low = tb.crop(harness.screenshot(), button)

            def show(level):
                tb.pactl("set-sink-volume", "opl_null", level)
                run.wait_for_refresh(2)
                return tb.crop(harness.screenshot(), button)

            # 10 and 20 share a frame; 21 starts the next one, 90 the loudest,
            # and a muted sink shows the silent frame.
            self.assertEqual(show("20%"), low)
            medium = show("21%")
            self.assertNotEqual(medium, low)
            loud = show("90%")
            self.assertNotIn(loud, (low, medium))
            tb.pactl("set-sink-mute", "opl_null", "1")
            run.wait_for_refresh(2)
            silent = tb.crop(harness.screenshot(), button)
            self.assertNotIn(silent, (low, medium, loud))
            tb.pactl("set-sink-mute", "opl_null", "0")
            self.assertEqual(show("10%"), low)

    def test_slider_sets_the_sink_volume_and_unmutes_it(self):
        tb.pactl("set-sink-volume", "opl_null", "37%")
        tb.pactl("set-sink-mute", "opl_null", "1")
        with tb.ToolbarRun() as run:
            run.wait_for_refresh()
            state = tb.show_volume_slider(run)
            self.assertEqual(state.slider, 0)  # a muted sink reads 0
            # Centred over its button, its bottom edge on the button's top edge.
            bx, by, bw, _ = state.buttons["volume"]
            px, py, pw, ph = state.slider_popup
            self.assertEqual(px, bx - (pw - bw) // 2 if pw >= bw else bx + (bw - pw) // 2)
            self.assertEqual(py + ph, by)

            # A click on the trough moves the knob there (and unmutes); dragging
            # it on to nine tenths sets the sink at every position on the way,
            # while the button is still down. Each step waits for its position
            # to reach the sink before the next, so no motion is coalesced.
            y = py + ph // 2
            start_x, end_x = px + pw * 2 // 5, px + pw * 9 // 10
            tb.click_centre((start_x, y, 1, 1))
            first = tb.wait_until(lambda: (lambda s: s if s.slider > 0 else None)(run.dump()), 20,
                                  "the knob to jump")
            tb.wait_until(lambda: tb.sink_volume_percent() == first.slider, 20, "the sink to follow")
            self.assertFalse(tb.sink_muted())
            levels = [first.slider]
            subprocess.run(["xdotool", "mousedown", "1"], check=True)
            try:
                for step in range(1, 7):
                    tb.move_pointer(start_x + step * (end_x - start_x) // 6, y)
                    moved = tb.wait_until(
                        lambda: (lambda s: s if s.slider > levels[-1] else None)(run.dump()), 20,
                        "the knob to follow step %d of the drag" % step)
                    tb.wait_until(lambda: tb.sink_volume_percent() == moved.slider, 20,
                                  "the sink to take the slider's level %d" % moved.slider)
                    levels.append(moved.slider)
            finally:
                subprocess.run(["xdotool", "mouseup", "1"], check=True)
            self.assertGreater(levels[-1], first.slider + 15, levels)
            # The release leaves the last level in place.
            run.wait_for_refresh()
            self.assertEqual(run.dump().slider, levels[-1])
            self.assertEqual(tb.sink_volume_percent(), levels[-1])
            self.assertFalse(tb.sink_muted())


class BatteryTest(unittest.TestCase):
    def test_battery_from_upower_logged_once_per_change(self):
        with tb.UPowerMock() as upower:
            upower.set_battery(state=2, percentage=42)  # discharging
            with tb.ToolbarRun() as run:
                run.wait_for_match(r"Info: battery charge is 42%, no external power$")
                run.wait_for_refresh()
                power = run.dump().bitmaps["power"]
                on_battery = tb.crop(harness.screenshot(), power)

                upower.set_battery(state=1, percentage=42)  # charging
                run.wait_for_match(r"Info: battery charge is 42%, on external power$")
                tb.wait_screen_change(power, on_battery)
                run.wait_for_refresh(2)
                self.assertEqual(run.count(r"battery charge is"), 2, run.log_text())

    def test_an_empty_battery_shows_the_lowest_battery_not_the_plug(self):
        with tb.UPowerMock() as upower:
            upower.set_battery(state=2, percentage=3)  # discharging, nearly empty
            with tb.ToolbarRun() as run:
                run.wait_for_match(r"Info: battery charge is 3%, no external power$")
                run.wait_for_refresh()
                power = run.dump().bitmaps["power"]
                nearly_empty = tb.crop(harness.screenshot(), power)

                upower.set_battery(state=1, percentage=3)  # charging: the plug
                run.wait_for_match(r"Info: battery charge is 3%, on external power$")
                tb.wait_screen_change(power, nearly_empty)

                upower.set_battery(state=3, percentage=0)  # empty, on the battery
                run.wait_for_match(r"Info: battery charge is 0%, no external power$")
                tb.wait_screen_equal(power, nearly_empty)

    def test_desktop_without_battery_logs_no_battery_line(self):
        with tb.ToolbarRun() as run:
            run.wait_for_refresh(2)
            self.assertEqual(run.count(r"battery charge is"), 0, run.log_text())


class ClockAndLoadingTest(unittest.TestCase):
    def test_clock_shows_the_local_time(self):
        with tb.ToolbarRun() as run:
            before = tb.now_hhmm()
            run.wait_for_refresh()
            clock = run.dump().clock
            self.assertIn(clock, (before, tb.now_hhmm()))
            self.assertRegex(clock, r"^\d\d:\d\d$")

    def test_loading_animation_plays_while_on(self):
        with tb.ToolbarRun() as run:
            self.assertFalse(run.dump().loading_shown)
            run.send("loading on")
            state = tb.wait_until(lambda: (lambda s: s if s.loading_shown else None)(run.dump()), 20,
                                  "the animation to show")
            first = tb.crop(harness.screenshot(), state.loading)
            self.assertNotEqual(set(first), {BACKGROUND})
            tb.wait_screen_change(state.loading, first)  # it moves
            run.send("loading on")  # again: keeps playing and visible
            self.assertTrue(run.dump().loading_shown)
            run.send("loading off")
            self.assertFalse(run.dump().loading_shown)
            tb.wait_until(lambda: set(tb.crop(harness.screenshot(), state.loading)) == {BACKGROUND}, 20,
                          "the animation to disappear")


class LifetimeTest(unittest.TestCase):
    def test_destroying_the_toolbar_ends_the_program_cleanly(self):
        with tb.ToolbarRun("--network", "Cafe,open,connected") as run:
            run.wait_for_refresh()
            run.destroy()
            self.assertEqual(run.wait_exit(), 0, run.log_text())
            self.assertIn("harness: exit", run.log_text())
            self.assertNotRegex(run.log_text(), re.compile(r"Fatal|Error:"))


if __name__ == "__main__":
    unittest.main()
