"""lintian's verdict on the package: no errors and no warnings."""

import os
import subprocess
import unittest

import package


class LintianTest(unittest.TestCase):
    def test_no_errors_or_warnings(self):
        deb = package.require_deb()
        result = subprocess.run(["lintian", "--no-cfg", "--fail-on", "error,warning", deb],
                                capture_output=True, text=True, timeout=540)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
