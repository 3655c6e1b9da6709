"""scripts/package builds the package and names it on its last line."""

import os
import subprocess
import unittest

import package


class BuildTest(unittest.TestCase):
    def test_package_is_written_and_named_on_the_last_line(self):
        result = subprocess.run([os.path.join(package.SOURCE_DIR, "scripts", "package")],
                                capture_output=True, text=True, timeout=540)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        last_line = result.stdout.rstrip("\n").split("\n")[-1]
        self.assertEqual(last_line, package.deb_path())
        self.assertTrue(os.path.isfile(last_line))
        fields = subprocess.run(["dpkg-deb", "-f", last_line, "Package", "Version", "Architecture"],
                                capture_output=True, text=True, check=True).stdout
        self.assertEqual(fields, "Package: orvanta-pallock\nVersion: %s\nArchitecture: %s\n"
                         % (package.VERSION, package.architecture()))


if __name__ == "__main__":
    unittest.main()
