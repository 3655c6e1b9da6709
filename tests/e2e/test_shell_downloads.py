"""Downloads in the real engine: temporary name, final name, refusal of an
existing file, handing a file to a configured program, and names that try to
leave their folder."""

import os
import time
import unittest

from harness import Browser, Server, find_windows, wait_until, window_name

WINDOW = {"left": 0, "top": 0, "width": 0.5, "height": 0.5, "title": "Exam"}


def click_script(path):
    return ("<a id='l' href='%s'>file</a><script>addEventListener('load', function() {"
            "setTimeout(function() { document.getElementById('l').click() }, 300) })</script>" % path)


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

    def test_a_broken_download_is_never_taken_as_complete(self):
        gate = self.server.broken_file("/files/report.txt", b"part;" * 20000, "report.txt")
        browser = self.start(click_script("/files/report.txt")).start()
        wait_until(lambda: os.path.exists(os.path.join(self.downloads, "report.txt.download")), 30,
                   "the temporary file")
        gate.set()
        browser.wait_for_log_starting("download failed:")
        time.sleep(1)
        self.assertFalse(os.path.exists(os.path.join(self.downloads, "report.txt")))
        self.assertFalse(browser.has_log_starting("downloaded file"))
        self.assertFalse(browser.has_log("message box: The download is complete."))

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
