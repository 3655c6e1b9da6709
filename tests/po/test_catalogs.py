"""The catalogs of the candidate-facing texts: the template (po/orvanta-pallock.pot)
holds exactly the texts the sources hand to Tr() and OPL_N_() (extracted again
with xgettext, as scripts/update-pot does), and every language of po/LINGUAS
translates each of them, with nothing fuzzy, untranslated or left over, and
formats that msgfmt accepts. The build's compiled catalogs are the ones that
ship."""

import os
import re
import subprocess
import unittest

SOURCE_DIR = os.environ.get("OPL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("OPL_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
PO_DIR = os.path.join(SOURCE_DIR, "po")
TEMPLATE = os.path.join(PO_DIR, "orvanta-pallock.pot")


def _unquote(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def parse_po(text):
    """Entries of a PO file: dicts with msgid, msgstr, flags and obsolete."""
    entries, entry, field = [], None, None

    def finish():
        if entry is not None and "msgid" in entry:
            entries.append(entry)

    for line in text.splitlines():
        line = line.strip()
        if not line:
            finish()
            entry, field = None, None
            continue
        if entry is None:
            entry = {"flags": set(), "obsolete": False}
        if line.startswith("#~"):
            entry["obsolete"] = True
            line = line[2:].strip()
            if not line:
                continue
        elif line.startswith("#,"):
            entry["flags"].update(flag.strip() for flag in line[2:].split(","))
            continue
        elif line.startswith("#"):
            continue
        match = re.match(r'(msgid|msgstr|msgctxt|msgid_plural|msgstr\[\d+\])\s+"(.*)"$', line)
        if match:
            field = match.group(1)
            entry[field] = _unquote(match.group(2))
        elif line.startswith('"') and field is not None:
            entry[field] += _unquote(line[1:-1])
    finish()
    return entries


def msgids(entries):
    return {e["msgid"] for e in entries if e["msgid"] and not e["obsolete"]}


def languages():
    with open(os.path.join(PO_DIR, "LINGUAS")) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


class ParserTest(unittest.TestCase):
    """The checks below read what they are shown."""

    def test_reads_flags_continuations_and_obsolete_entries(self):
        entries = parse_po('msgid ""\nmsgstr "Language: de\\n"\n\n'
                           '#, fuzzy, c-format\nmsgid "Volume %d %%"\nmsgstr ""\n"Lautst\\"arke"\n\n'
                           '#~ msgid "Old"\n#~ msgstr "Alt"\n')
        self.assertEqual(len(entries), 3)
        self.assertEqual(entries[1]["msgstr"], 'Lautst"arke')
        self.assertEqual(entries[1]["flags"], {"fuzzy", "c-format"})
        self.assertTrue(entries[2]["obsolete"])
        self.assertEqual(msgids(entries), {"Volume %d %%"})


class CatalogTest(unittest.TestCase):
    def setUp(self):
        with open(TEMPLATE, encoding="utf-8") as f:
            self.template = parse_po(f.read())

    def test_the_template_holds_every_text_of_the_sources(self):
        extracted = subprocess.run([os.path.join(SOURCE_DIR, "scripts", "update-pot"), "--stdout"],
                                   capture_output=True, text=True, check=True).stdout
        in_code = msgids(parse_po(extracted))
        self.assertGreater(len(in_code), 40)
        self.assertIn("Quit Orvanta Proctorium", in_code)
        self.assertEqual(sorted(in_code - msgids(self.template)), [],
                         "texts of the code missing from the template: run scripts/update-pot")
        self.assertEqual(sorted(msgids(self.template) - in_code), [],
                         "texts of the template the code no longer has: run scripts/update-pot")

    def test_the_shipped_languages_translate_everything(self):
        self.assertLessEqual({"de", "es", "fr"}, set(languages()))
        wanted = msgids(self.template)
        for language in languages():
            with self.subTest(language=language):
                path = os.path.join(PO_DIR, language + ".po")
                with open(path, encoding="utf-8") as f:
                    entries = parse_po(f.read())
                header = [e for e in entries if e["msgid"] == ""]
                self.assertEqual(len(header), 1)
                self.assertIn("Language: %s\n" % language, header[0]["msgstr"])
                live = [e for e in entries if e["msgid"] and not e["obsolete"]]
                self.assertEqual(msgids(entries), wanted)
                self.assertEqual([e["msgid"] for e in live if "fuzzy" in e["flags"]], [], "fuzzy")
                self.assertEqual([e["msgid"] for e in live if not e["msgstr"].strip()], [], "untranslated")
                self.assertEqual([e["msgid"] for e in entries if e["obsolete"]], [], "left over")
                # Formats, the header and the rest, as the build compiles them.
                check = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path],
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertIn("%d translated messages." % len(wanted), check.stderr)

    def test_the_build_compiles_every_language(self):
        for language in languages():
            with self.subTest(language=language):
                compiled = os.path.join(BINARY_DIR, "locale", language, "LC_MESSAGES", "orvanta-pallock.mo")
                self.assertTrue(os.path.isfile(compiled), compiled)
                # What the compiled catalog answers for a text of the toolbar.
                answer = subprocess.run(["msgunfmt", compiled], capture_output=True, text=True, check=True).stdout
                translations = {e["msgid"]: e["msgstr"] for e in parse_po(answer)}
                self.assertNotEqual(translations.get("Quit Orvanta Proctorium", ""), "")
                self.assertNotEqual(translations["Quit Orvanta Proctorium"], "Quit Orvanta Proctorium")


if __name__ == "__main__":
    unittest.main()
