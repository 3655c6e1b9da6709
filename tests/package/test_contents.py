"""What the package holds and what it asks of the system (dpkg-deb -c/-I, the
unpacked files)."""

import gzip
import json
import os
import re
import struct
import subprocess
import unittest

import package

BANNER = re.compile(r"^Orvanta Pallock v(\d+\.\d+\.\d+) \([0-9a-f]{40}(-dirty)?\)\n$")
DOC = "/usr/share/doc/orvanta-pallock"


def shipped_guides():
    """The guides of packaging/guides.txt that are in docs/: each one ships."""
    with open(os.path.join(package.SOURCE_DIR, "packaging", "guides.txt")) as f:
        names = [line.strip() for line in f if re.match(r"[a-z]", line)]
    return [name for name in names if os.path.isfile(os.path.join(package.SOURCE_DIR, "docs", name + ".md"))]


def readme_table(heading):
    """The first column of the first table under a README heading."""
    with open(os.path.join(package.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n" + heading + "\n", 1)[1]
    table = re.search(r"(?m)^\|.*(?:\n\|.*)*", section).group(0)
    rows = table.split("\n")[2:]  # without the header and its rule
    return [row.split("|")[1].strip().strip("`") for row in rows]


def roff_text(path):
    """The man page's source with the escapes a reader does not see removed."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def listing(deb):
    """path -> (mode string, owner) from dpkg-deb -c."""
    out = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    entries = {}
    for line in out.splitlines():
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        entries[name.split(" -> ")[0].lstrip(".").rstrip("/") or "/"] = (mode, owner)
    return entries


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    return values


def installed_version(name):
    """The installed version of a package, or of one that provides it; None."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Status}\t${Version}\t${Package}\t${Provides}\n"],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        status, version, pkg, provides = (line.split("\t") + [""] * 4)[:4]
        if status != "install ok installed":
            continue
        pkg = pkg.split(":")[0]
        if pkg == name:
            return version
        for provided in provides.split(","):
            parts = provided.strip().split()
            if parts and parts[0] == name:
                return version if len(parts) == 1 else parts[-1].rstrip(")")
    return None


def satisfied(alternative):
    match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]*)(?::\w+)?\s*(?:\((<<|<=|=|>=|>>)\s*([^)]+)\))?", alternative.strip())
    assert match, "unreadable dependency %r" % alternative
    name, relation, wanted = match.groups()
    version = installed_version(name)
    if version is None:
        return False
    if relation is None:
        return True
    ops = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}
    return subprocess.run(["dpkg", "--compare-versions", version, ops[relation], wanted.strip()]).returncode == 0


def shipped_languages():
    with open(os.path.join(package.SOURCE_DIR, "po", "LINGUAS")) as listing_file:
        return [line.strip() for line in listing_file if line.strip() and not line.startswith("#")]


class ContentsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package.require_deb()
        cls.files = listing(cls.deb)
        cls.unpacked = package.Extracted(cls.deb)

    @classmethod
    def tearDownClass(cls):
        cls.unpacked.cleanup()

    def control(self, field):
        return subprocess.run(["dpkg-deb", "-f", self.deb, field], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_files_modes_and_owners(self):
        executable, plain = "-rwxr-xr-x", "-rw-r--r--"
        expected = {
            "/usr/bin/orvanta-pallock": executable,
            "/usr/libexec/orvanta-pallock/exam-session": executable,
            "/usr/share/orvanta-pallock/openbox/rc.xml": plain,
            "/usr/share/xsessions/orvanta-pallock.desktop": plain,
            "/usr/share/applications/orvanta-pallock.desktop": plain,
            "/etc/orvanta-pallock/exam.json": plain,
            "/usr/share/man/man1/orvanta-pallock.1.gz": plain,
            "/usr/share/doc/orvanta-pallock/copyright": plain,
            "/usr/share/doc/orvanta-pallock/changelog.gz": plain,
            "/usr/share/doc/orvanta-pallock/reference.md.gz": plain,
            "/usr/share/doc/orvanta-pallock/examples/check_server.py": plain,
            "/usr/share/doc/orvanta-pallock/examples/50-orvanta-pallock.conf": plain,
            "/usr/share/orvanta-pallock/config.schema.json": plain,
            "/usr/libexec/orvanta-pallock/orvanta-pallock-notice": executable,
            "/usr/libexec/orvanta-pallock/orvanta-pallock-exec": executable,
        }
        guides = shipped_guides()
        self.assertLessEqual({"deployment", "server-verification", "wifi"}, set(guides))
        for name in guides:
            expected["%s/%s.md.gz" % (DOC, name)] = plain
        for size in (16, 32, 48, 64, 128, 256):
            expected["/usr/share/icons/hicolor/%dx%d/apps/orvanta-pallock.png" % (size, size)] = plain
        for language in shipped_languages():
            expected["/usr/share/locale/%s/LC_MESSAGES/orvanta-pallock.mo" % language] = plain
        self.assertLessEqual({"de", "es", "fr"}, set(shipped_languages()))
        # The web process extension, in one of the library folders the program
        # looks in (with or without the multiarch folder, as the build was set up).
        extension = [path for path in self.files
                     if re.fullmatch(r"/usr/lib/([a-z0-9_]+-linux-gnu[a-z0-9_]*/)?orvanta-pallock/web-extensions/"
                                     r"orvanta-pallock-web-extension\.so", path)]
        self.assertEqual(len(extension), 1, sorted(self.files))
        expected[extension[0]] = plain
        for path, mode in expected.items():
            with self.subTest(path=path):
                self.assertIn(path, self.files)
                self.assertEqual(self.files[path], (mode, "root/root"))
        for path, (mode, owner) in self.files.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x")
                else:
                    self.assertIn(path, expected, "a file the package should not hold")

    def test_icons_have_their_folder_size(self):
        for size in (16, 32, 48, 64, 128, 256):
            path = self.unpacked.path("/usr/share/icons/hicolor/%dx%d/apps/orvanta-pallock.png" % (size, size))
            self.assertEqual(png_size(path), (size, size))

    def test_control_fields(self):
        self.assertEqual(self.control("Package"), "orvanta-pallock")
        self.assertEqual(self.control("Architecture"), package.architecture())
        self.assertTrue(self.control("Maintainer"))
        self.assertTrue(self.control("Description").startswith("locked-down browser for exams"))

    def test_version_is_the_one_the_program_prints(self):
        result = subprocess.run([self.unpacked.path("/usr/bin/orvanta-pallock"), "--version"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        match = BANNER.match(result.stdout)
        self.assertIsNotNone(match, result.stdout)
        self.assertEqual(self.control("Version"), match.group(1))
        self.assertEqual(match.group(1), package.VERSION)

    def test_program_is_stripped(self):
        for program in ("/usr/bin/orvanta-pallock", "/usr/libexec/orvanta-pallock/orvanta-pallock-notice",
                        "/usr/libexec/orvanta-pallock/orvanta-pallock-exec"):
            with self.subTest(program=program):
                out = subprocess.run(["file", "-b", self.unpacked.path(program)],
                                     capture_output=True, text=True, check=True).stdout
                self.assertIn("ELF", out)
                self.assertIn(", stripped", out)

    def test_exam_json_is_the_only_conffile(self):
        with open(os.path.join(self.unpacked.control, "conffiles")) as f:
            self.assertEqual(f.read(), "/etc/orvanta-pallock/exam.json\n")

    def test_a_dictionary_is_recommended_for_spell_checking(self):
        self.assertEqual(self.control("Recommends").strip(), "hunspell-en-us")

    def test_dependencies_come_from_the_libraries_and_resolve_here(self):
        depends = self.control("Depends")
        names = {re.match(r"\s*([^\s(]+)", alt).group(1) for group in depends.split(",")
                 for alt in group.split("|")}
        # dpkg-shlibdeps found the libraries the program links; the session's
        # programs and Mesa's drivers are named by the packaging.
        for needed in ("libc6", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libnm0", "libpulse0",
                       "bubblewrap", "openbox", "x11-utils", "x11-xkb-utils", "x11-xserver-utils",
                       "libgl1-mesa-dri"):
            self.assertIn(needed, names)
        self.assertTrue(any(name.startswith("libwx") for name in names), depends)
        for group in depends.split(","):
            with self.subTest(dependency=group.strip()):
                self.assertTrue(any(satisfied(alt) for alt in group.split("|")),
                                "not installed on this machine: " + group.strip())
        # apt agrees: installing the file would add this package and nothing else.
        # --reinstall: on a machine where this very version is installed, apt
        # would otherwise only say that it is already the newest version.
        result = subprocess.run(["apt-get", "install", "--simulate", "--reinstall", "--no-install-recommends",
                                 self.deb],
                                capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(re.findall(r"(?m)^Inst (\S+)", result.stdout), ["orvanta-pallock"], result.stdout)

    def test_starting_exam_is_json_with_a_placeholder_address(self):
        with open(self.unpacked.path("/etc/orvanta-pallock/exam.json"), encoding="utf-8") as f:
            exam = json.load(f)
        self.assertEqual(exam["startUrls"], ["https://exam.example.edu/"])
        self.assertIn("https://exam.example.edu/", exam["urlWindows"])

    def test_desktop_entries(self):
        app = desktop_entry(self.unpacked.path("/usr/share/applications/orvanta-pallock.desktop"))
        self.assertEqual(app["Exec"], "orvanta-pallock /etc/orvanta-pallock/exam.json")
        self.assertEqual(app["Icon"], "orvanta-pallock")
        session = desktop_entry(self.unpacked.path("/usr/share/xsessions/orvanta-pallock.desktop"))
        self.assertEqual(session["Exec"], "/usr/libexec/orvanta-pallock/exam-session")
        self.assertIn(session["Exec"], self.files)
        for path in ("/usr/share/applications/orvanta-pallock.desktop",
                     "/usr/share/xsessions/orvanta-pallock.desktop"):
            result = subprocess.run(["desktop-file-validate", self.unpacked.path(path)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "", path)

    def test_man_page_describes_every_option(self):
        page = subprocess.run(["man", "--warnings", "-l", "-Tutf8",
                               self.unpacked.path("/usr/share/man/man1/orvanta-pallock.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertEqual(page.stderr, "")
        text = re.sub(r".\x08", "", page.stdout).replace("\u2010", "-").replace("\u2212", "-")
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "ADMINISTRATOR TOOLS", "EXIT STATUS", "FILES",
                        "CONFIGURATION", "SEE ALSO"):
            self.assertRegex(text, r"(?m)^%s$" % section)
        help_text = subprocess.run([self.unpacked.path("/usr/bin/orvanta-pallock"), "--help"],
                                   capture_output=True, text=True, timeout=60).stdout
        options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", help_text))
        self.assertIn("--log-level", options)
        for option in options | {"--check", "--hash-password"}:
            with self.subTest(option=option):
                self.assertIn(option, text)
        # The README's exit statuses and keys, every one of them.
        statuses = readme_table("## Exit statuses")
        self.assertLessEqual({"0", "1", "2", "3", "4", "5", "6", "7", "10", "255"}, set(statuses))
        exit_section = text.split("\nEXIT STATUS\n", 1)[1].split("\nCONFIGURATION\n", 1)[0]
        self.assertEqual(re.findall(r"(?m)^       (\d+)\s", exit_section), statuses)
        keys = readme_table("### Keys") + readme_table("### Window descriptors")
        self.assertIn("sendConfigKey", keys)
        for key in keys:
            with self.subTest(key=key):
                self.assertIsNotNone(re.search(r"(?m)^       %s\s+\(" % re.escape(key), text), key)

    def test_docs_hold_the_readmes_reference_sections(self):
        doc = self.unpacked.path(DOC)
        with gzip.open(os.path.join(doc, "reference.md.gz"), "rt", encoding="utf-8") as f:
            reference = f.read()
        self.assertTrue(reference.startswith("# Orvanta Pallock: reference\n"))
        headings = re.findall(r"(?m)^## (.*)$", reference)
        self.assertEqual(headings, ["Command line", "Exit statuses", "Log", "Cache", "Lockdown",
                                    "Configuration reference", "Administrators"])
        for line in ("`started successfully`", "`quit address requested`", "`blocked URL <address>`",
                     "`sendConfigKey`", "`loadedTimeout`", "--check --strict"):
            self.assertIn(line, reference)
        with open(self.unpacked.path("/usr/share/orvanta-pallock/config.schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        self.assertEqual(schema["$id"], "file:///usr/share/orvanta-pallock/config.schema.json")
        with open(self.unpacked.path(DOC + "/examples/check_server.py"), encoding="utf-8") as f:
            checker = f.read()
        self.assertTrue(checker.startswith("#!/usr/bin/env python3\n"))
        compile(checker, "check_server.py", "exec")
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("orvanta-pallock (%s) " % package.VERSION))

    def test_installed_docs_name_no_path_of_the_source_tree(self):
        documents = {"man page": roff_text(self.unpacked.path("/usr/share/man/man1/orvanta-pallock.1.gz"))}
        for name in ["reference"] + shipped_guides():
            with gzip.open(self.unpacked.path("%s/%s.md.gz" % (DOC, name)), "rt", encoding="utf-8") as f:
                documents[name] = f.read()
        self.assertIn("Building the package", open(os.path.join(package.SOURCE_DIR, "docs", "deployment.md")).read())
        for name, text in documents.items():
            with self.subTest(document=name):
                self.assertEqual(re.findall(r"(?<![\w/.~-])(?:tests|scripts|src|bench|build|packaging)/[\w./-]*",
                                            text), [])

    def test_every_path_and_link_in_the_man_page_and_the_guides_is_installed(self):
        documents = {"man page": roff_text(self.unpacked.path("/usr/share/man/man1/orvanta-pallock.1.gz"))}
        for name in ["reference"] + shipped_guides():
            with gzip.open(self.unpacked.path("%s/%s.md.gz" % (DOC, name)), "rt", encoding="utf-8") as f:
                documents[name] = f.read()
        installed = set(self.files)
        checked = 0
        for name, text in documents.items():
            # Paths of the package's own (the administrator's own files under
            # /etc, such as a polkit rule, are theirs to write).
            for path in set(re.findall(r"(/(?:usr|etc)/[\w.<>*/+-]*orvanta-pallock[\w.<>*/+-]*)", text)):
                path = path.rstrip(".")
                if path.startswith("/etc/") and not path.startswith("/etc/orvanta-pallock/"):
                    continue
                # The library folder with or without the multiarch folder, as the
                # program looks in both.
                pattern = re.escape(path.rstrip("/")).replace(r"\*", "[^/]+").replace("<multiarch>/", "")
                pattern = pattern.replace("/usr/lib/", "/usr/lib/(?:[^/]+-linux-gnu[^/]*/)?", 1)
                with self.subTest(document=name, path=path):
                    self.assertTrue(any(re.fullmatch(pattern, entry) for entry in installed),
                                    "%s names %s, which the package does not install" % (name, path))
                    checked += 1
            if name == "man page":
                continue
            for target in re.findall(r"\]\(([^)]+)\)", text):
                if re.match(r"[a-z]+:|#", target):
                    continue
                with self.subTest(document=name, link=target):
                    self.assertIn("%s/%s" % (DOC, target.split("#")[0]), installed)
                    checked += 1
        self.assertGreater(checked, 10)


if __name__ == "__main__":
    unittest.main()
