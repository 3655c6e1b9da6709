"""The toolbar's network side on the virtual display: the connectivity check
against a server on 127.0.0.1, and the WiFi list with its password and result
dialogs, with a fake controller and with the NetworkManager controller against
python3-dbusmock. Drives tests/toolbar/toolbar_harness."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "toolbar"))
import harness  # noqa: E402
import toolbar_driver as tb  # noqa: E402

WIFI_PASSWORD = "Connect to WiFi Network"
SUCCEEDED = "Connection Succeeded"
FAILED = "Connection Failed"


class ConnectivityTest(unittest.TestCase):
    def test_online_state_follows_the_endpoint_and_each_change_is_logged_once(self):
        server = harness.Server()
        status = [204]
        server.route("/generate_204", lambda _: (status[0], {"Location": server.url("/portal")}, b""))
        env = dict(os.environ, OPL_CONNECTIVITY_CHECK="127.0.0.1:%d" % server.port)
        # A connected network with a strong signal: online shows the full icon.
        with tb.ToolbarRun("--network", "Cafe,open,connected", "--rssi", "-30", env=env) as run:
            try:
                index, _ = run.wait_for_match(r"Info: now is online$")
                run.wait_for_refresh()
                button = run.dump().buttons["network"]
                tb.move_pointer(10, 10)
                online = tb.crop(harness.screenshot(), button)

                status[0] = 404
                index, _ = run.wait_for_match(r"Info: now is offline$", index)
                offline = tb.wait_screen_change(button, online)

                status[0] = 302  # a captive portal's redirect still counts as online
                index, _ = run.wait_for_match(r"Info: now is online$", index)
                tb.wait_screen_equal(button, online)

                server.stop()  # nothing listens any more
                index, _ = run.wait_for_match(r"Info: now is offline$", index)
                tb.wait_screen_equal(button, offline)
                run.wait_for_refresh(2)
            finally:
                server.stop()
            self.assertEqual(run.count(r"now is online"), 2, run.log_text())
            self.assertEqual(run.count(r"now is offline"), 2, run.log_text())
        requests = server.requests()
        self.assertGreaterEqual(len(requests), 3)
        self.assertEqual(set(requests), {"/generate_204"})

    def test_a_session_that_starts_offline_says_so_once(self):
        server = harness.Server()
        status = [404]
        server.route("/generate_204", lambda _: (status[0], {}, b""))
        env = dict(os.environ, OPL_CONNECTIVITY_CHECK="127.0.0.1:%d" % server.port)
        try:
            with tb.ToolbarRun(env=env) as run:
                index, _ = run.wait_for_match(r"Info: now is offline$")
                # Later checks that find it still offline say nothing; the
                # change to online comes after them.
                server.wait_for_request("/generate_204", timeout=60, times=3)
                status[0] = 204
                run.wait_for_match(r"Info: now is online$", index)
                self.assertEqual(run.count(r"Info: now is offline$"), 1, run.log_text())
        finally:
            server.stop()

    def test_without_wlan_controller_the_wifi_state_is_unknown_not_full(self):
        server = harness.Server()
        server.route("/generate_204", lambda _: (204, {}, b""))
        env = dict(os.environ, OPL_CONNECTIVITY_CHECK="127.0.0.1:%d" % server.port)
        try:
            # No NetworkManager on the private bus: the controller cannot be created.
            with tb.ToolbarRun(env=env) as run:
                # A machine without WiFi: one warning, no error.
                run.wait_for_match(r" Warning: failed to create WLAN controller: ")
                run.wait_for_match(r" Info: WiFi state is unknown: no WLAN controller$")
                run.wait_for_match(r" Info: now is online$")
                state = tb.show_network_list(run)
                self.assertEqual(state.networks, ["<disconnected>"])
                self.assertEqual(state.selection, 0)
                # Online, yet never the full bars of a WiFi signal.
                self.assertEqual(run.count(r" WiFi signal strength is "), 0, run.log_text())
                self.assertEqual(run.count(r" Error: "), 0, run.log_text())
                self.assertEqual(run.count(r"failed to create WLAN controller"), 1, run.log_text())
        finally:
            server.stop()


class FakeWifiListTest(unittest.TestCase):
    def start(self):
        return tb.ToolbarRun("--network", "Cafe,open", "--network", "Home,secured,connected",
                             "--network", "Lab,secured", "--wlan-password", "right")

    def test_list_shows_the_networks_with_the_connected_one_selected(self):
        with self.start() as run:
            state = tb.show_network_list(run)
            self.assertEqual(state.networks, ["<disconnected>", "Cafe", "Home", "Lab"])
            self.assertEqual(state.selected_network, "Home")
            # Centred over its button, its bottom edge on the button's top edge.
            bx, by, bw, _ = state.buttons["network"]
            px, py, pw, ph = state.network_popup
            self.assertEqual(px, bx - (pw - bw) // 2 if pw >= bw else bx + (bw - pw) // 2)
            self.assertEqual(py + ph, by)
            # A second click on the button hides it.
            tb.click_centre(state.buttons["network"])
            tb.wait_until(lambda: not run.dump().network_popup_shown, 20, "the list to hide")

    def test_list_hides_itself_unless_the_pointer_rests_on_it(self):
        with self.start() as run:
            state = tb.show_network_list(run)
            # The pointer on the list keeps it open past the 5 seconds...
            tb.move_pointer(*tb.centre(state.network_popup))
            run.wait_for_refresh(2)
            self.assertTrue(run.dump().network_popup_shown)
            # ...and once it leaves, the list hides by itself.
            tb.move_pointer(10, 10)
            tb.wait_until(lambda: not run.dump().network_popup_shown, 30, "the list to hide")

    def test_secured_network_asks_for_its_password_and_cancel_restores_the_selection(self):
        with self.start() as run:
            tb.choose_network(run, "Lab")
            dialog = tb.wait_for_dialog(WIFI_PASSWORD)
            harness.activate(dialog)
            tb.press("Escape")
            tb.wait_dialog_gone(WIFI_PASSWORD)
            state = tb.wait_until(lambda: (lambda d: d if d.selected_network == "Home" else None)(run.dump()),
                                  20, "the list back on Home")
            self.assertEqual(state.networks, ["<disconnected>", "Cafe", "Home", "Lab"])
            self.assertNotIn("fake wlan: connect", run.log_text())

    def test_connection_results_and_leaving(self):
        with self.start() as run:
            # A wrong password: the attempt fails and the list stays on Home.
            tb.choose_network(run, "Lab")
            harness.activate(tb.wait_for_dialog(WIFI_PASSWORD))
            tb.type_text("wrong")
            tb.press("Return")
            run.wait_for_match(r"fake wlan: connect to 'Lab' with a password")
            harness.activate(tb.wait_for_dialog(FAILED))
            tb.press("Return")
            tb.wait_dialog_gone(FAILED)
            self.assertEqual(run.dump().selected_network, "Home")

            # The right one: connected, and the list moves to Lab.
            tb.choose_network(run, "Lab")
            harness.activate(tb.wait_for_dialog(WIFI_PASSWORD))
            tb.type_text("right")
            tb.press("Return")
            harness.activate(tb.wait_for_dialog(SUCCEEDED))
            tb.press("Return")
            tb.wait_dialog_gone(SUCCEEDED)
            tb.wait_until(lambda: run.dump().selected_network == "Lab", 20, "the list on Lab")

            # An open network connects at once, without a password dialog.
            tb.choose_network(run, "Cafe")
            run.wait_for_match(r"fake wlan: connect to 'Cafe' without a password")
            harness.activate(tb.wait_for_dialog(SUCCEEDED))
            self.assertEqual(harness.find_windows(WIFI_PASSWORD), [])
            tb.press("Return")
            tb.wait_dialog_gone(SUCCEEDED)

            # "<disconnected>" leaves the network.
            tb.choose_network(run, "<disconnected>")
            run.wait_for_match(r"fake wlan: disconnect")
            tb.wait_until(lambda: run.dump().selection == 0, 20, "the list on <disconnected>")


class NetworkManagerListTest(unittest.TestCase):
    """The real controller on NetworkManager played by dbusmock."""

    def setUp(self):
        template = os.path.join(harness.SOURCE_DIR, "tests", "support", "nm_template.py")
        self.nm = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", template],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tb.wait_until(lambda: "true" in tb.gdbus(
            "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
            "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.NetworkManager"), 20, "NetworkManager")

    def tearDown(self):
        self.nm.terminate()
        self.nm.wait(10)

    def mock(self, method, *args):
        out = tb.gdbus("--dest", "org.freedesktop.NetworkManager", "--object-path", "/org/freedesktop",
                       "--method", "org.freedesktop.DBus.Mock." + method, *args)
        return out.strip().strip("(),").strip("'")

    def test_secured_network_prompt_cancel_and_connect(self):
        device = self.mock("AddWiFiDevice", "wlan0", "wlan0", "30")
        self.mock("AddAccessPoint", device, "cafe", "Cafe", "00:11:22:33:44:55", "2", "2437", "54000", "70", "0")
        secure = self.mock("AddAccessPoint", device, "secure", "Secure", "00:11:22:33:44:66", "2", "2437",
                           "54000", "60", "256")
        self.mock("SetAccessPointPassword", secure, "right")
        with tb.ToolbarRun() as run:
            state = tb.wait_until(lambda: (lambda d: d if len(d.networks) == 3 else None)(run.dump()), 30,
                                  "the networks in the list")
            self.assertEqual(sorted(state.networks), sorted(["<disconnected>", "Cafe", "Secure"]))
            self.assertEqual(state.networks[0], "<disconnected>")
            self.assertEqual(state.selection, 0)

            tb.choose_network(run, "Secure")
            harness.activate(tb.wait_for_dialog(WIFI_PASSWORD))
            tb.press("Escape")
            tb.wait_dialog_gone(WIFI_PASSWORD)
            tb.wait_until(lambda: run.dump().selection == 0, 20, "the list back on <disconnected>")

            tb.choose_network(run, "Secure")
            harness.activate(tb.wait_for_dialog(WIFI_PASSWORD))
            tb.type_text("right")
            tb.press("Return")
            harness.activate(tb.wait_for_dialog(SUCCEEDED, timeout=30))
            tb.press("Return")
            tb.wait_until(lambda: run.dump().selected_network == "Secure", 30, "the list on Secure")


if __name__ == "__main__":
    unittest.main()
