"""The executable's command line, exit statuses and cache clean-up, end to end."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.path.join(os.environ.get("OPL_BINARY_DIR", "../../build"), "orvanta-pallock")
SOURCE = os.environ.get("OPL_SOURCE_DIR", "../..")
BANNER = re.compile(r"^Orvanta Pallock v\d+\.\d+\.\d+ \([0-9a-f]{40}(-dirty)?\)\n$")


def run(args, env=None, user=None, binary=BINARY, timeout=60):
    command = [binary, *args]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="opl-cli-")
        self.env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=os.path.join(self.home, "cache"))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_without_arguments_the_config_file_is_required(self):
        result = run([], env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("config-file is required", result.stderr)
        self.assertNotIn("Fatal:", result.stderr)

    def test_version_prints_the_banner_without_reading_the_config(self):
        for args in (["--version"], ["-v", "/does/not/exist.json"], ["-l", "WARNING", "--version"]):
            with self.subTest(args=args):
                result = run(args, env=self.env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, BANNER)
                self.assertNotIn("Fatal:", result.stderr)

    def test_invalid_command_lines_end_with_status_1(self):
        cases = [
            (["-l", "verbose", "config.json"], "--log-level"),
            (["-l", "default", "config.json"], "--log-level"),
            (["--no-such-option", "config.json"], "no-such-option"),
            (["a.json", "b.json"], "b.json"),
        ]
        for args, mentioned in cases:
            with self.subTest(args=args):
                result = run(args, env=self.env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(mentioned, result.stderr)
                self.assertIn("Run with --help for more information.", result.stderr)
                self.assertNotIn("Fatal:", result.stderr)

    def test_help(self):
        result = run(["--help"], env=self.env)
        self.assertEqual(result.returncode, 0)
        for text in ("config-file", "Configuration file", "--log-colorless", "Disable log coloring",
                     "-l,--log-level", "Minimum event level to appear in the log", "-v,--version",
                     "Print version and exit", "-h,--help", "Print this help message and exit"):
            self.assertIn(text, result.stdout)
        # The program's name, and the levels by name rather than CLI11's map.
        self.assertTrue(result.stdout.startswith("Usage: orvanta-pallock [OPTIONS] config-file\n"), result.stdout)
        self.assertIn("-l,--log-level LEVEL", result.stdout)
        self.assertIn("(debug, info, warning, error, fatal; any letter case; default info)", result.stdout)
        self.assertNotIn("ENUM", result.stdout)
        self.assertNotIn("->", result.stdout)

    def test_the_readme_shows_the_help_as_it_is(self):
        result = run(["--help"], env=self.env)
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        block = re.search(r"\n## Command line\n\n```\n(.*?)```\n", readme, re.S)
        self.assertIsNotNone(block)
        self.assertEqual(block.group(1), result.stdout)

    def test_a_misspelt_required_key_is_logged_before_the_fatal_line(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs the virtual display of scripts/test-env")
        path = os.path.join(self.home, "exam.json")
        with open(path, "w") as f:
            f.write('{"starturls": ["https://a.example/"]}')
        result = run(["--log-colorless", path], env=self.env)
        self.assertEqual(result.returncode, 5, result.stderr)
        lines = re.findall(r"(?m)^[0-9: .-]+ (Warning|Fatal): (.*)$", result.stderr)
        self.assertEqual(lines, [
            ("Warning", "/starturls: unknown key, ignored; did you mean startUrls?"),
            ("Fatal", "failed to parse JSON (%s: /startUrls: [json.exception.out_of_range.403] "
                      "key 'startUrls' not found)" % path),
        ])

    def test_colourless_debug_log_from_the_version_line_on(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs the virtual display of scripts/test-env")
        result = run(["--log-colorless", "-l", "debug", os.path.join(self.home, "missing.json")],
                     env=self.env)
        self.assertNotIn("\x1b", result.stderr)
        self.assertRegex(result.stderr, r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Info: v\d+\.\d+\.\d+ \([0-9a-f]{40}")

    def test_unknown_keys_are_logged_at_start_up(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs the virtual display of scripts/test-env")
        path = os.path.join(self.home, "exam.json")
        with open(path, "w") as f:
            f.write('{"$schema": "x", "startUrls": ["https://a.example/"], "quitURL": "", "examName": "x"}')
        result = run(["--log-colorless", path], env=self.env)
        self.assertEqual(result.returncode, 7, result.stderr)
        warnings = re.findall(r"(?m)^[0-9: .-]+ Warning: (.*)$", result.stderr)
        self.assertEqual(warnings, ["/examName: unknown key, ignored",
                                    "/quitURL: unknown key, ignored; did you mean quitUrl?"])

    def test_coloured_log_by_default(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs the virtual display of scripts/test-env")
        result = run([os.path.join(self.home, "missing.json")], env=self.env)
        self.assertRegex(result.stderr, r"\x1b\[32m\d{4}-[^\n]* Info: v\d[^\n]*\n\x1b\[00m")


class NoDisplayTest(unittest.TestCase):
    """A sound configuration on a machine without a display: one fatal line that
    says why, and the engine's status, not a crash's."""

    CONFIG = ('{"startUrls": ["https://exam.example.edu/start"],'
              ' "allowedUrlRegexps": ["https://exam\\\\.example\\\\.edu/.*"],'
              ' "urlWindows": {"https://exam.example.edu/start":'
              ' {"left": 0, "top": 0, "width": 1, "height": 1}}}')

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="opl-nodisplay-")
        self.config = os.path.join(self.home, "exam.json")
        with open(self.config, "w") as f:
            f.write(self.CONFIG)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(HOME=self.home, XDG_CACHE_HOME=os.path.join(self.home, "cache"))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_without_a_display_the_browser_says_so_and_ends_with_status_3(self):
        cases = [
            ({}, "(no display: DISPLAY is not set)"),
            ({"DISPLAY": ":9999"}, "(cannot open display :9999)"),
        ]
        for extra, detail in cases:
            with self.subTest(extra=extra):
                result = run(["--log-colorless", self.config], env=dict(self.env, **extra))
                self.assertEqual(result.returncode, 3, result.stderr)
                fatal = re.findall(r"(?m)^[0-9: .-]+ Fatal: (.*)$", result.stderr)
                self.assertEqual(fatal, ["failed to initialize CEF " + detail])
                self.assertNotIn("WARNING", result.stderr)
                self.assertNotIn("Stacktrace", result.stderr)


class CacheCleanUpTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="opl-cache-")
        os.chmod(self.home, 0o755)
        self.cache = os.path.join(self.home, "cache", "orvanta-pallock-cache")
        os.makedirs(self.cache)
        self.env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=os.path.join(self.home, "cache"))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def fill(self):
        storage = os.path.join(self.cache, "Local Storage")
        os.makedirs(os.path.join(storage, "leveldb"), exist_ok=True)
        with open(os.path.join(storage, "leveldb", "000003.log"), "w") as f:
            f.write("kept")
        os.makedirs(os.path.join(self.cache, "Cache", "Cache_Data"), exist_ok=True)
        with open(os.path.join(self.cache, "Cache", "Cache_Data", "index"), "w") as f:
            f.write("x")
        for name in ("Cookies", ".hidden", "local storage"):
            with open(os.path.join(self.cache, name), "w") as f:
                f.write("x")

    def listing(self):
        found = {}
        for root, _, files in os.walk(self.cache):
            for name in files:
                path = os.path.join(root, name)
                with open(path) as f:
                    found[os.path.relpath(path, self.cache)] = f.read()
        return found

    def test_commands_that_start_no_session_leave_the_cache_alone(self):
        # The cache may belong to a session that runs under the same account.
        config = os.path.join(self.home, "exam.json")
        with open(config, "w") as f:
            f.write('{"startUrls": ["https://a.example/"]}')
        self.fill()
        before = self.listing()
        self.assertGreater(len(before), 1)
        for args, stdin in ((["--version"], None), (["--help"], None), (["-l", "verbose", "x"], None),
                            ([], None), (["a.json", "b.json"], None), (["--check", config], None),
                            (["--hash-password"], "one\ntwo\n")):
            with self.subTest(args=args):
                subprocess.run([BINARY, *args], env=self.env, input=stdin, capture_output=True,
                               text=True, timeout=60)
                self.assertEqual(self.listing(), before)

    def test_a_start_keeps_only_local_storage(self):
        self.fill()
        result = run([os.path.join(self.home, "missing.json")], env=self.env)
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertEqual(os.listdir(self.cache), ["Local Storage"])
        with open(os.path.join(self.cache, "Local Storage", "leveldb", "000003.log")) as f:
            self.assertEqual(f.read(), "kept")

    def test_a_missing_cache_folder_is_fine(self):
        shutil.rmtree(os.path.join(self.home, "cache"))
        result = run([os.path.join(self.home, "missing.json")], env=self.env)
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertNotIn("Warning", result.stderr)

    def test_an_entry_that_cannot_be_removed_is_retried_and_reported_once(self):
        if os.getuid() != 0:
            self.skipTest("needs root to set up an entry another user cannot remove")
        # The cache belongs to "nobody", who runs the program; one entry holds a
        # root-owned file nobody may delete.
        nobody = 65534
        binary = os.path.join(self.home, "orvanta-pallock")
        shutil.copy(BINARY, binary)
        os.chmod(binary, 0o755)
        os.chown(os.path.join(self.home, "cache"), nobody, nobody)
        os.chown(self.cache, nobody, nobody)
        stuck = os.path.join(self.cache, "stuck")
        os.makedirs(stuck)
        with open(os.path.join(stuck, "locked"), "w") as f:
            f.write("x")
        gone = os.path.join(self.cache, "gone")
        with open(gone, "w") as f:
            f.write("x")
        os.chown(gone, nobody, nobody)

        result = run([os.path.join(self.home, "missing.json")], env=self.env, user=nobody,
                     binary=binary)

        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertFalse(os.path.exists(gone))
        self.assertTrue(os.path.exists(stuck))
        # A start that cannot read its configuration cleans only as it ends,
        # which names the entry once.
        warnings = re.findall(r"Warning: failed to remove cache entry '([^']*)'", result.stderr)
        self.assertEqual(warnings, ["stuck"])


if __name__ == "__main__":
    unittest.main()
