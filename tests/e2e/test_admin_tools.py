"""The administrator's tools end to end: --check and --hash-password without a
display, and the JSON Schema of the configuration against the example files."""

import hashlib
import json
import os
import pty
import re
import shutil
import subprocess
import tempfile
import unittest

import jsonschema

SOURCE = os.environ.get("OPL_SOURCE_DIR", "../..")
BINARY = os.path.join(os.environ.get("OPL_BINARY_DIR", "../../build"), "orvanta-pallock")
FATAL = r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Fatal: "


def run(args, stdin="", home=None):
    # No display: the tools must not need one.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if home is not None:
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
    return subprocess.run([BINARY, "--log-colorless", *args], input=stdin, capture_output=True, text=True,
                          env=env, timeout=60)


SOUND = {
    "$schema": "file:///usr/share/orvanta-pallock/config.schema.json",
    "startUrls": ["https://exam.example.edu/start"],
    "allowedUrlRegexps": ["https://exam\\.example\\.edu/.*"],
    "urlWindows": {"https://exam.example.edu/start": {"left": 0, "top": 0, "width": 1, "height": 1}},
    "quitUrl": "https://exam.example.edu/end",
}


DISPLAY_FORMS = 'display must be a display\'s index (0, 1, ...) or an output\'s name ("HDMI-1")'


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="opl-check-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def check(self, content, *options):
        path = os.path.join(self.dir, "exam.json")
        data = content if isinstance(content, bytes) else json.dumps(content).encode()
        with open(path, "wb") as f:
            f.write(data)
        result = run(["--check", path, *options], home=self.dir)
        return result, "config key: %s\n" % hashlib.sha256(data).hexdigest()

    def test_a_sound_file_prints_only_its_key(self):
        result, key = self.check(SOUND)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, key, ""))
        # Nothing was started: no cache folder, no log line.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "cache")))

    def test_errors_have_start_ups_status_and_fatal_line(self):
        cases = [
            (dict(SOUND, headless=1), 5,
             "failed to parse JSON ({path}: /headless: [json.exception.type_error.302] type must be boolean, "
             "but is number)", "error: /headless: [json.exception.type_error.302] type must be boolean, but is number\n"),
            (dict(SOUND, urlWindows={"https://a/b": {"left": 0, "top": 0, "width": "1", "height": 1}}), 5,
             "failed to parse JSON ({path}: /urlWindows/https:~1~1a~1b/width: [json.exception.type_error.302] "
             "type must be number, but is string)", "error: /urlWindows/https:~1~1a~1b/width: [json.exception.type_error.302] type must "
             "be number, but is string\n"),
            (b'{"startUrls": [] /* note */}', 5, "failed to parse JSON ({path}: "
             "[json.exception.parse_error.101] parse error at line 1, column 18: syntax error while parsing object "
             "- invalid literal; last read: '\"startUrls\": [] /'; expected '}')", ""),
            (dict(SOUND, allowedUrlRegexps=[]), 7,
             "inconsistent configuration (failed to create processor: forbidden start URL "
             "https://exam.example.edu/start)", ""),
        ]
        for content, status, fatal, error_line in cases:
            with self.subTest(status=status, fatal=fatal):
                result, key = self.check(content)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, error_line + key)
                fatal = fatal.replace("{path}", os.path.join(self.dir, "exam.json"))
                self.assertRegex(result.stderr, FATAL + re.escape(fatal) + "\n$")

        missing = os.path.join(self.dir, "missing.json")
        result = run(["--check", missing], home=self.dir)
        self.assertEqual((result.returncode, result.stdout), (6, ""))
        self.assertRegex(result.stderr, FATAL + re.escape(
            "failed to open file (%s: No such file or directory)" % missing) + "\n$")

    def test_warnings_one_a_line_with_their_pointers(self):
        content = dict(SOUND, quitURL="https://exam.example.edu/end",
                       allowedUrlRegexps=["https://exam\\.example\\.edu.*"],
                       quitPasswordHash=hashlib.sha256(b"exam over").hexdigest().upper(),
                       downloadCmds={"notes.pdf": ["no-such-viewer-opl", "$FILE"]})
        result, key = self.check(content)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.stdout.splitlines(keepends=True), [
            "warning: /allowedUrlRegexps/0: does not pin scheme and host: also matches "
            "https://exam.example.edu.evil.example/\n",
            "warning: /allowedUrlRegexps/0: does not pin scheme and host: also matches "
            "https://exam.example.edu@evil.example/\n",
            "warning: /allowedUrlRegexps/0: does not pin scheme and host: also matches "
            "https://exam.example.edu:8443/\n",
            "warning: /downloadCmds/notes.pdf/0: program no-such-viewer-opl not found on PATH\n",
            "warning: /quitPasswordHash: neither 64 lowercase hexadecimal digits nor a crypt string; no password "
            "matches it (write it in lower case)\n",
            "warning: /quitURL: unknown key, ignored; did you mean quitUrl?\n",
            key,
        ])


    def test_proxy_display_and_toolbar_programs_are_checked(self):
        calculator = {"title": "Calculator", "command": ["/bin/true"]}
        cases = [
            ({"proxy": "auto"}, "/proxy", 'proxy must be "system", "none" or an object with a "url"'),
            ({"proxy": {"url": "ftp://proxy.example.edu:21"}}, "/proxy/url",
             'proxy url "ftp://proxy.example.edu:21": the scheme must be http, https, socks, socks4, socks4a '
             'or socks5'),
            ({"proxy": {"url": "http://proxy.example.edu:99999"}}, "/proxy/url",
             'proxy url "http://proxy.example.edu:99999": the port must be a number from 1 to 65535'),
            ({"proxy": {"url": "http://proxy.example.edu:3128/path"}}, "/proxy/url",
             'proxy url "http://proxy.example.edu:3128/path": only a scheme, a host and a port may be given'),
            ({"proxy": {"url": "http://:3128"}}, "/proxy/url", 'proxy url "http://:3128": no host'),
            ({"proxy": {"url": "http://p:3128", "ignoreHosts": ["a", ""]}}, "/proxy/ignoreHosts/1",
             "proxy ignoreHosts: an empty host"),
            ({"proxy": {"ignoreHosts": []}}, "/proxy/url",
             "[json.exception.out_of_range.403] key 'url' not found"),
            ({"display": -1}, "/display", DISPLAY_FORMS),
            ({"display": ""}, "/display", DISPLAY_FORMS),
            ({"toolbarPrograms": [calculator, {"title": "Notes", "command": []}]}, "/toolbarPrograms/1/command",
             'toolbarPrograms: "Notes" names no program'),
            ({"toolbarPrograms": [{"title": "", "command": ["/bin/true"]}]}, "/toolbarPrograms/0/title",
             "toolbarPrograms: a program without a title"),
            ({"toolbarPrograms": [{"command": ["/bin/true"]}]}, "/toolbarPrograms/0/title",
             "[json.exception.out_of_range.403] key 'title' not found"),
        ]
        for extra, pointer, reason in cases:
            with self.subTest(extra=extra):
                result, key = self.check(dict(SOUND, **extra))
                self.assertEqual(result.returncode, 5, result.stderr)
                self.assertEqual(result.stdout, "error: %s: %s\n%s" % (pointer, reason, key))
                self.assertRegex(result.stderr, FATAL + re.escape("failed to parse JSON (%s: %s: %s)" % (
                    os.path.join(self.dir, "exam.json"), pointer, reason)) + "\n$")

        icon = os.path.join(self.dir, "calculator.png")
        sound = dict(SOUND, proxy={"url": "http://proxy.example.edu:3128", "ignoreHosts": ["*.example.edu"]},
                     display="HDMI-1",
                     toolbarPrograms=[dict(calculator, icon=icon),
                                      {"title": "Dictionary", "command": ["no-such-dictionary-opl", "--de"]}])
        result, key = self.check(sound)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(keepends=True), [
            "warning: /toolbarPrograms/0/icon: icon %s not found; the button shows the title\n" % icon,
            "warning: /toolbarPrograms/1/command/0: program no-such-dictionary-opl not found on PATH\n",
            key,
        ])
        for proxy in ("system", "none"):
            result, key = self.check(dict(SOUND, proxy=proxy, display=1))
            self.assertEqual((result.returncode, result.stdout), (0, key), proxy)

    def test_strict_fails_on_warnings_and_keeps_the_errors_statuses(self):
        typo = dict(SOUND, quitURL=SOUND["quitUrl"])
        cases = [
            ("sound", SOUND, 0, 0),
            ("unknown key", typo, 0, 2),
            ("pattern without its host pinned", dict(SOUND, allowedUrlRegexps=["https://exam\\.example\\.edu.*"]), 0, 2),
            ("wrong type", dict(typo, headless=1), 5, 5),
            ("inconsistent", dict(typo, allowedUrlRegexps=[]), 7, 7),
        ]
        for name, content, lenient, strict in cases:
            with self.subTest(case=name):
                result, key = self.check(content)
                self.assertEqual(result.returncode, lenient, result.stderr)
                strict_result, _ = self.check(content, "--strict")
                self.assertEqual(strict_result.returncode, strict, strict_result.stderr)
                # The same report either way; only the status differs.
                def untimed(text):
                    return re.sub(r"(?m)^[0-9: .-]+ (Fatal:)", r"\1", text)
                self.assertEqual((strict_result.stdout, untimed(strict_result.stderr)),
                                 (result.stdout, untimed(result.stderr)))
                self.assertTrue(result.stdout.endswith(key))
        # The option belongs to the check.
        alone = run(["--strict", os.path.join(self.dir, "exam.json")], home=self.dir)
        self.assertEqual(alone.returncode, 1)
        self.assertIn("--strict requires --check", alone.stderr)

    def test_missing_download_folders_that_start_up_makes_pass_strict(self):
        made_later = os.path.join(self.dir, "home", "Downloads", "exam")
        blocker = os.path.join(self.dir, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            ("made at start", dict(SOUND, downloadDir=made_later), 0,
             ["note: /downloadDir: folder %s does not exist yet; it is made at start\n" % made_later]),
            ("cannot be made", dict(SOUND, downloadDir=os.path.join(blocker, "dl")), 2,
             ["warning: /downloadDir: folder %s/dl does not exist\n" % blocker]),
        ]
        for name, content, status, lines in cases:
            with self.subTest(case=name):
                result, key = self.check(content, "--strict")
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(sorted(result.stdout.splitlines(keepends=True)[:-1]), sorted(lines))
                self.assertTrue(result.stdout.endswith(key))
                self.assertFalse(os.path.exists(made_later))  # the check makes nothing

    def test_a_misspelt_required_key_is_named_before_the_fatal_line(self):
        window = {"left": 0, "top": 0, "width": 1, "height": 1}
        start = SOUND["startUrls"][0]
        cases = [
            ({"starturls": [start], "urlWindows": {start: window}},
             ["warning: /starturls: unknown key, ignored; did you mean startUrls?\n",
              "error: /startUrls: [json.exception.out_of_range.403] key 'startUrls' not found\n"],
             "key 'startUrls' not found"),
            (dict(SOUND, urlWindows={start: {"left": 0, "top": 0, "widht": 1, "height": 1}}),
             ["warning: /urlWindows/https:~1~1exam.example.edu~1start/widht: unknown key, ignored; "
              "did you mean width?\n",
              "error: /urlWindows/https:~1~1exam.example.edu~1start/width: [json.exception.out_of_range.403] "
              "key 'width' not found\n"],
             "key 'width' not found"),
        ]
        for content, lines, fatal in cases:
            with self.subTest(fatal=fatal):
                result, key = self.check(content, "--strict")
                self.assertEqual(result.returncode, 5, result.stderr)
                self.assertEqual(result.stdout.splitlines(keepends=True), lines + [key])
                self.assertRegex(result.stderr, FATAL + ".*" + re.escape(fatal) + "\\)\n$")


def shared_cases():
    """The table --check and the schema are both held to: each case is the sound
    file with the case's keys laid over it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "config_cases.json")) as f:
        for case in json.load(f):
            yield case["name"], dict(SOUND, **case["config"]), case["valid"]


class CheckOrderTest(unittest.TestCase):
    """--check FILE, with --strict before, between or after, as each document
    writes it; a strict check passes exactly the files the schema accepts."""

    ORDERS = (("--check", "--strict", "FILE"), ("--check", "FILE", "--strict"), ("--strict", "--check", "FILE"))

    def test_every_order_checks_the_file_and_agrees_with_the_schema(self):
        with open(os.path.join(SOURCE, "docs", "config.schema.json")) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        directory = tempfile.mkdtemp(prefix="opl-order-")
        self.addCleanup(shutil.rmtree, directory, True)
        cases = list(shared_cases())
        self.assertEqual({valid for _, _, valid in cases}, {True, False})
        for index, (name, config, valid) in enumerate(cases):
            path = os.path.join(directory, "case%d.json" % index)
            data = json.dumps(config).encode()
            with open(path, "wb") as f:
                f.write(data)
            key = "config key: %s\n" % hashlib.sha256(data).hexdigest()
            self.assertEqual(validator.is_valid(config), valid, name)
            for order in self.ORDERS:
                with self.subTest(case=name, order=" ".join(order)):
                    result = run([path if arg == "FILE" else arg for arg in order], home=directory)
                    # The file itself was read: its key is the last line, and a
                    # file named --strict was never looked for.
                    self.assertTrue(result.stdout.endswith(key), result.stdout + result.stderr)
                    self.assertNotIn("--strict", result.stdout + result.stderr)
                    self.assertEqual(result.returncode == 0, valid, result.stdout + result.stderr)

    def test_the_report_is_uncoloured_in_a_pipe(self):
        directory = tempfile.mkdtemp(prefix="opl-order-")
        self.addCleanup(shutil.rmtree, directory, True)
        path = os.path.join(directory, "exam.json")
        with open(path, "w") as f:
            json.dump(dict(SOUND, headless=1), f)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([BINARY, "--check", path], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 5)
        self.assertRegex(result.stderr, FATAL + "failed to parse JSON")
        self.assertNotIn("\x1b[", result.stdout + result.stderr)
        # On a terminal the fatal line keeps its colour.
        leader, follower = pty.openpty()
        try:
            subprocess.run([BINARY, "--check", path], stdout=subprocess.DEVNULL, stderr=follower, env=env,
                           timeout=60)
            os.close(follower)
            follower = -1
            output = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal's other side closed
                    break
                if not chunk:
                    break
                output += chunk
        finally:
            os.close(leader)
            if follower >= 0:
                os.close(follower)
        self.assertIn(b"\x1b[", output)
        self.assertIn(b"failed to parse JSON", output)


class HashPasswordTest(unittest.TestCase):
    def test_two_equal_lines_give_a_yescrypt_hash(self):
        result = run(["--hash-password"], stdin="exam over\nexam over\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^\$y\$[./0-9A-Za-z]+\$[./0-9A-Za-z]+\$[./0-9A-Za-z]{43}\n$")
        self.assertNotIn("exam over", result.stdout + result.stderr)
        again = run(["--hash-password"], stdin="exam over\nexam over")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertNotEqual(again.stdout, result.stdout)  # a fresh salt each time

    def test_mismatched_empty_or_missing_passwords_are_refused(self):
        for stdin, message in [("exam over\nexam ovr\n", "error: the two passwords differ\n"),
                               ("\n\n", "error: the password is empty\n"),
                               ("exam over\n", "error: the password must be given twice\n"),
                               ("", "error: the password must be given twice\n")]:
            with self.subTest(stdin=stdin):
                result = run(["--hash-password"], stdin=stdin)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", message))


def example_configurations():
    """The demo's configuration and every complete configuration in the README and docs
    (the ```json blocks; a faulty one for illustration is a plain ``` block)."""
    with open(os.path.join(SOURCE, "examples", "demo", "config.template.json")) as f:
        demo = f.read()
    for placeholder, value in (("@BASE_RE@", "http://127\\\\.0\\\\.0\\\\.1:8000"),
                               ("@BASE@", "http://127.0.0.1:8000"), ("@DOWNLOADS@", "/tmp")):
        demo = demo.replace(placeholder, value)
    yield "examples/demo/config.template.json", json.loads(demo)
    documents = ["README.md"] + [os.path.join("docs", name) for name in sorted(os.listdir(os.path.join(SOURCE, "docs")))
                                 if name.endswith(".md")]
    for document in documents:
        with open(os.path.join(SOURCE, document)) as f:
            text = f.read()
        for block in re.findall(r"```json\n(.*?)```", text, re.S):
            value = json.loads(block)
            if isinstance(value, dict) and "startUrls" in value:
                yield document, value


class SchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "docs", "config.schema.json")) as f:
            cls.schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(cls.schema)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)

    def test_the_examples_are_valid(self):
        examples = list(example_configurations())
        self.assertGreaterEqual(len(examples), 3)  # the demo, the README's example and its worked example
        for name, config in examples:
            with self.subTest(example=name):
                self.assertEqual([e.message for e in self.validator.iter_errors(config)], [])

    def test_wrong_types_and_a_missing_start_are_refused(self):
        window = {"left": 0, "top": 0, "width": 1, "height": 1}
        cases = [
            dict(SOUND, headless="yes"),
            dict(SOUND, allowedUrls=["a", 1]),
            dict(SOUND, urlWindows={"x": dict(window, loadedTimeout="30000")}),
            dict(SOUND, urlRegexpWindows={"x": {"left": 0, "top": 0, "width": 1}}),
            dict(SOUND, downloadCmds={"a.pdf": "evince"}),
            dict(SOUND, quitPasswordHash=hashlib.sha256(b"x").hexdigest().upper()),
            dict(SOUND, proxy="auto"),
            dict(SOUND, proxy={"ignoreHosts": ["a"]}),
            dict(SOUND, proxy={"url": "ftp://p:21"}),
            dict(SOUND, display=-1),
            dict(SOUND, display=""),
            dict(SOUND, toolbarPrograms=[{"title": "Calculator", "command": []}]),
            dict(SOUND, toolbarPrograms=[{"command": ["galculator"]}]),
            {"allowedUrls": []},
            dict(SOUND, quitURL=SOUND["quitUrl"]),
        ]
        for config in cases:
            with self.subTest(config=config):
                self.assertFalse(self.validator.is_valid(config))
        self.assertTrue(self.validator.is_valid(dict(SOUND, headless=None, quitPasswordHash="")))
        for extra in ({"proxy": "none"}, {"proxy": {"url": "http://p.example.edu:3128", "ignoreHosts": ["x"]}},
                      {"display": 1}, {"display": "HDMI-1"},
                      {"toolbarPrograms": [{"title": "Calculator", "icon": "/usr/share/c.png",
                                            "command": ["galculator"]}]}):
            self.assertTrue(self.validator.is_valid(dict(SOUND, **extra)), extra)


if __name__ == "__main__":
    unittest.main()
