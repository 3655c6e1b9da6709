"""Downloads in the real engine: temporary name, final name, refusal of an
existing file, handing a file to a configured program, and names that try to
leave their folder."""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

from harness import Browser, Server, find_windows, wait_until, window_name

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}


def click_script(path):
    return ("<a id='l' href='%s'>file</a><script>addEventListener('load', function() {"
            "setTimeout(function() { document.getElementById('l').click() }, 300) })</script>" % path)


def retry_script(path):
    """Clicks the link at load, and again each time /again says "go" (once per
    release by the test). Asked again and again: the engine drops a page's
    requests when a navigation of the page becomes a download."""
    return ("<a id='l' href='%s'>file</a><script>"
            "function ask() { fetch('/again').then(function(r) { return r.text() })"
            ".then(function(t) { if (t == 'go') document.getElementById('l').click() })"
            ".catch(function() {}) }"
            "addEventListener('load', function() {"
            "setTimeout(function() { document.getElementById('l').click() }, 300);"
            "setInterval(ask, 200) })"
            "</script>" % path)


def announced(browser, path):
    """How often the log says the file at path arrived whole (the whole message:
    a longer line that merely contains the words does not count)."""
    return browser.count(r" Info: downloaded file %s$" % re.escape(path))


def attachment(filename):
    return {"Content-Type": "application/octet-stream",
            "Content-Disposition": 'attachment; filename="%s"' % filename}


class DownloadTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def start(self, body, **config):
        s = self.server
        s.page("/start", "<body><h1>exam</h1>%s</body>" % body)
        browser = Browser({})
        self.addCleanup(browser.cleanup)
        self.downloads = os.path.join(browser.dir, "dl")
        self.program_dir = os.path.join(browser.dir, "programs")
        os.makedirs(self.downloads)
        os.makedirs(self.program_dir)
        browser.config = dict({"startUrls": [s.url("/start")], "allowedUrlRegexps": [".*127\\.0\\.0\\.1.*"],
                               "downloadDir": self.downloads, "downloadCmdDir": self.program_dir,
                               "urlWindows": {s.url("/start"): WINDOW}}, **config)
        self.browser = browser
        return browser

    def test_a_file_arrives_under_its_temporary_name_then_its_own(self):
        gate = self.server.gated_file("/files/report.txt", b"first half;" * 10000, b"second half", "report.txt")
        browser = self.start(click_script("/files/report.txt")).start()
        temporary = os.path.join(self.downloads, "report.txt.download")
        final = os.path.join(self.downloads, "report.txt")
        wait_until(lambda: os.path.exists(temporary), 30, "the temporary file")
        self.assertFalse(os.path.exists(final))
        gate.set()
        wait_until(lambda: os.path.exists(final), 30, "the final file")
        self.assertFalse(os.path.exists(temporary))
        with open(final, "rb") as f:
            self.assertEqual(f.read(), b"first half;" * 10000 + b"second half")
        browser.wait_for_log("downloaded file %s" % final)
        browser.wait_for_log("message box: The download is complete.")
        wait_until(lambda: find_windows("Orvanta Browser"), 10, "the message box")
        self.assertEqual(sorted(os.listdir(self.downloads)), ["report.txt"])

    def allow_again(self):
        """/again says "go" once per release; the page then clicks its link again."""
        releases = threading.Semaphore(0)

        def again(_):
            return 200, {"Content-Type": "text/plain"}, b"go" if releases.acquire(blocking=False) else b"wait"
        self.server.route("/again", again)
        return releases

    def assert_failed_then_retried(self, browser, releases, name, content, reason=".*"):
        """The failure notice, no file under any of its names, and a new try
        that brings the whole file."""
        browser.wait_for_match(r" Warning: download failed: %s \(%s\)$"
                               % (reason, re.escape(os.path.join(self.downloads, name + ".download"))))
        browser.wait_for_log("message box: Failed to download file.")
        wait_until(lambda: find_windows("Orvanta Browser"), 10, "the failure notice")
        wait_until(lambda: os.listdir(self.downloads) == [], 10,
                   "no part of the file (have %s)" % os.listdir(self.downloads))
        self.assertEqual(announced(browser, os.path.join(self.downloads, name)), 0)
        releases.release()
        final = os.path.join(self.downloads, name)
        browser.wait_for_log("downloaded file %s" % final)
        with open(final, "rb") as f:
            self.assertEqual(f.read(), content)
        self.assertEqual(os.listdir(self.downloads), [name])
        # Its notice waits until the candidate has closed the failure's.
        self.assertEqual(announced(browser, final), 1)
        self.assertEqual(browser.count(r" Info: message box: Failed to download file\.$"), 1)

    def test_a_broken_download_is_never_taken_as_complete_and_a_new_try_works(self):
        whole = b"part;" * 40000
        cases = {
            # The server promised more than it sent, then broke the connection.
            "length": (lambda: (200, dict(attachment("report.txt"), **{"Content-Length": str(len(whole))}),
                                [whole[:50000], None]), ".*"),
            # The same with "Connection: close": the engine takes the close for
            # the end, and only the stored size tells.
            "length, closed": (lambda: (200, dict(attachment("report.txt"),
                                                  **{"Content-Length": str(len(whole)), "Connection": "close"}),
                                        [whole[:50000], None]),
                               r"the file is cut short: 50000 of %d bytes" % len(whole)),
            # A chunked body that ends inside a chunk.
            "chunked": (lambda: (200, dict(attachment("report.txt"), **{"Transfer-Encoding": "chunked"}),
                                 [whole[:50000], None]), ".*"),
        }
        for case, (cut, reason) in cases.items():
            with self.subTest(case):
                self.server = Server()
                self.addCleanup(self.server.stop)
                served = []

                def serve(_, cut=cut, served=served):
                    served.append(1)
                    return cut() if len(served) == 1 else (200, attachment("report.txt"), whole)
                self.server.route("/files/report.txt", serve)
                releases = self.allow_again()
                browser = self.start(retry_script("/files/report.txt")).start()
                self.assert_failed_then_retried(browser, releases, "report.txt", whole, reason)
                browser.cleanup()

    def test_a_full_or_read_only_folder_is_told_to_the_candidate(self):
        for case in ("full", "read-only"):
            with self.subTest(case):
                whole = b"data;" * 200000  # 1 MB, more than the folder takes
                self.server.file("/files/data.bin", whole, filename="data.bin")
                releases = self.allow_again()
                browser = self.start(retry_script("/files/data.bin"))
                options = "size=64k" if case == "full" else "ro,size=4m"
                mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", self.downloads],
                                         capture_output=True, text=True)
                if mounted.returncode != 0:
                    self.skipTest("cannot mount a small file system here: " + mounted.stderr.strip())
                self.addCleanup(subprocess.run, ["umount", "-l", self.downloads], capture_output=True)
                browser.start()
                browser.wait_for_match(r" Warning: download failed: .* \(%s\)$"
                                       % re.escape(os.path.join(self.downloads, "data.bin.download")))
                browser.wait_for_log("message box: Failed to download file.")
                wait_until(lambda: find_windows("Orvanta Browser"), 10, "the failure notice")
                self.assertEqual(os.listdir(self.downloads), [])
                self.assertFalse(browser.has_log("message box: The download is complete."))
                # Room again: the next try arrives.
                subprocess.run(["mount", "-o", "remount,rw,size=4m", self.downloads], check=True)
                releases.release()
                browser.wait_for_log("downloaded file %s" % os.path.join(self.downloads, "data.bin"))
                with open(os.path.join(self.downloads, "data.bin"), "rb") as f:
                    self.assertEqual(f.read(), whole)
                browser.cleanup()
                subprocess.run(["umount", "-l", self.downloads], capture_output=True)

    def test_a_network_process_that_dies_fails_the_download_and_the_next_try_arrives(self):
        gate = self.server.gated_file("/files/report.txt", b"first half;" * 10000, b"second half",
                                      "report.txt")
        releases = self.allow_again()
        browser = self.start(retry_script("/files/report.txt")).start()
        wait_until(lambda: os.path.exists(os.path.join(self.downloads, "report.txt.download")), 30,
                   "the temporary file")
        network = [pid for pid in os.listdir("/proc") if pid.isdigit() and self.is_network_process(pid, browser)]
        self.assertEqual(len(network), 1, "the engine's network process")
        os.kill(int(network[0]), signal.SIGKILL)
        browser.wait_for_match(r"Warning: download failed: the engine's network process ended \(")
        gate.set()
        self.assert_failed_then_retried(browser, releases, "report.txt", b"first half;" * 10000 + b"second half")
        self.assertTrue(browser.running())

    @staticmethod
    def is_network_process(pid, browser):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().startswith("WebKitNetworkPr"):
                    return False
            with open("/proc/%s/stat" % pid) as f:
                return int(f.read().rsplit(")", 1)[1].split()[1]) == browser.process.pid
        except OSError:
            return False

    def test_two_downloads_of_one_file_at_once_give_one_file_and_one_notice(self):
        gate = self.server.gated_file("/files/report.txt", b"first half;" * 10000, b"second half",
                                      "report.txt")
        body = ("<script>addEventListener('load', function() { window.open('/files/report.txt');"
                "setTimeout(function() { window.open('/files/report.txt') }, 300) })</script>")
        browser = self.start(body)
        browser.config["urlRegexpWindows"] = {".*/files/.*": dict(WINDOW, title="Carrier")}
        browser.start()
        browser.wait_for_log("download failed: %s is already being downloaded"
                             % os.path.join(self.downloads, "report.txt"))
        browser.wait_for_log("message box: Failed to download file.")
        gate.set()
        browser.wait_for_log("downloaded file %s" % os.path.join(self.downloads, "report.txt"))
        with open(os.path.join(self.downloads, "report.txt"), "rb") as f:
            self.assertEqual(f.read(), b"first half;" * 10000 + b"second half")
        self.assertEqual(os.listdir(self.downloads), ["report.txt"])

    def test_a_very_long_name_arrives_shortened(self):
        name = "n" * 2000 + ".txt"
        self.server.file("/files/long", b"long", filename=name)
        browser = self.start(click_script("/files/long")).start()
        stored = "n" * 231 + ".txt"
        browser.wait_for_log("downloaded file %s" % os.path.join(self.downloads, stored))
        self.assertEqual(os.listdir(self.downloads), [stored])
        with open(os.path.join(self.downloads, stored), "rb") as f:
            self.assertEqual(f.read(), b"long")

    def test_an_existing_file_is_not_downloaded_again(self):
        self.server.file("/files/report.txt", b"new content", filename="report.txt")
        browser = self.start(click_script("/files/report.txt"))
        os.makedirs(self.downloads, exist_ok=True)
        with open(os.path.join(self.downloads, "report.txt"), "wb") as f:
            f.write(b"old content")
        browser.start()
        # The notice follows the decision not to download: nothing is written after it.
        browser.wait_for_log("message box: The file is already downloaded.")
        wait_until(lambda: find_windows("Orvanta Browser"), 10, "the message box")
        self.assertEqual(sorted(os.listdir(self.downloads)), ["report.txt"])
        with open(os.path.join(self.downloads, "report.txt"), "rb") as f:
            self.assertEqual(f.read(), b"old content")
        self.assertFalse(browser.has_log_starting("downloaded file"))

    def test_a_configured_program_opens_the_file_and_only_the_carrier_window_closes(self):
        s = self.server
        s.file("/files/data.csv", b"a,b\n1,2\n", filename="data.csv")
        s.file("/files/notes.csv", b"notes\n", filename="notes.csv")
        body = ("<script>addEventListener('load', function() { window.open('/files/data.csv');"
                "setTimeout(function() { location.href = '/files/notes.csv' }, 1500) })</script>")
        browser = self.start(body)
        # Beside the files: the one folder the (confined) viewer may write to.
        args_file = os.path.join(self.program_dir, "args-%s.txt")
        # The viewer keeps data.csv open and is done with notes.csv at once.
        script = ('printf "%%s\\n" "$@" > "%s/args-$(basename "$1").txt";'
                  'case "$1" in *notes.csv) exit 0;; esac; exec sleep 120' % self.program_dir)
        viewer = ["/bin/sh", "-c", script, "viewer", "$FILE"]
        browser.config["downloadRegexpCmds"] = {".*\\.csv": viewer}
        browser.config["urlRegexpWindows"] = {".*/files/.*": {"left": 0.5, "top": 0, "width": 0.25,
                                                               "height": 0.25, "title": "Carrier"}}
        browser.start()
        for name in ("data.csv", "notes.csv"):
            wait_until(lambda: os.path.exists(args_file % name), 30, "the viewer for " + name)
            with open(args_file % name) as f:
                self.assertEqual(f.read().splitlines(), [os.path.join(self.program_dir, name)])
            with open(os.path.join(self.program_dir, name), "rb") as f:
                self.assertTrue(f.read())
        # The pop-up that carried data.csv closes; the exam window stays although
        # its own download went to the program too.
        wait_until(lambda: [window_name(w) for w in browser.frames()] == ["Exam"], 20,
                   "only the exam window (have %s)" % [window_name(w) for w in browser.frames()])
        # Both downloads were decided (both programs started) and the one that
        # is done has been seen to end: the exam window is still there after that.
        wait_until(lambda: len(browser.find_log("started '/bin/sh'")) == 2, 20, "both programs started")
        browser.wait_for_log_starting("program with pid")
        self.assertEqual([window_name(w) for w in browser.frames()], ["Exam"])
        self.assertTrue(browser.running())
        self.assertFalse(browser.has_log("message box: The download is complete."))
        self.assertEqual(os.listdir(self.downloads), [])
        # The end of a launched program is noticed.
        started = {line.split("(pid ")[1].rstrip(")") for line in browser.find_log("started '/bin/sh'")}
        self.assertEqual(len(started), 2)
        ended = [line for line in browser.find_log(r"program with pid \d+ ended")]
        self.assertEqual(len(ended), 1, browser.log_text())
        self.assertIn(ended[0].split("pid ")[1].split()[0], started)

    def test_a_suggested_name_cannot_leave_the_folder(self):
        self.server.file("/files/escape", b"payload", filename="../escape.txt")
        browser = self.start(click_script("/files/escape")).start()
        browser.wait_for_log("message box: The download is complete.")
        names = os.listdir(self.downloads)
        self.assertEqual(len(names), 1)
        self.assertTrue(names[0].endswith("escape.txt"), names)
        self.assertNotIn("/", names[0])
        self.assertFalse(os.path.exists(os.path.join(browser.dir, "escape.txt")))

    def test_without_download_folders_files_never_land_in_the_home_folder_itself(self):
        # No downloadDir and no XDG user folders: the toolkit's Downloads folder is the home folder.
        self.server.file("/files/report.txt", b"report", filename="report.txt")
        browser = self.start(click_script("/files/report.txt"))
        del browser.config["downloadDir"], browser.config["downloadCmdDir"]
        browser.start()
        downloads = os.path.join(browser.home, "Downloads")
        browser.wait_for_log("the user's download folder is the home folder; downloads go to %s" % downloads)
        browser.wait_for_log("message box: The download is complete.")
        self.assertEqual(os.listdir(downloads), ["report.txt"])
        self.assertEqual(os.stat(downloads).st_mode & 0o777, 0o700)
        self.assertFalse(os.path.exists(os.path.join(browser.home, "report.txt")))


if __name__ == "__main__":
    unittest.main()
