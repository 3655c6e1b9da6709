"""Where the package under test is and how to look inside it."""

import os
import shutil
import subprocess
import tempfile

SOURCE_DIR = os.environ.get("OPL_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("OPL_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
VERSION = os.environ.get("OPL_VERSION", "")


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def deb_path():
    """The package scripts/package wrote into the build folder (package.build)."""
    return os.path.join(BUILD_DIR, "orvanta-pallock_%s_%s.deb" % (VERSION, architecture()))


def require_deb():
    path = deb_path()
    if not os.path.isfile(path):
        raise AssertionError("no package at %s: package.build makes it" % path)
    return path


class Extracted:
    """The package's files (dpkg-deb -x) and control files (dpkg-deb -e) in a
    temporary folder; removed on exit."""

    def __init__(self, deb):
        self.dir = tempfile.mkdtemp(prefix="opl-deb-")
        self.root = os.path.join(self.dir, "root")
        self.control = os.path.join(self.dir, "control")
        subprocess.run(["dpkg-deb", "-x", deb, self.root], check=True)
        subprocess.run(["dpkg-deb", "-e", deb, self.control], check=True)

    def path(self, installed):
        return os.path.join(self.root, installed.lstrip("/"))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
