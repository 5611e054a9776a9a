"""The package's build step beyond pyproject.toml: it records the source
tree the package is built from, so that the installed package finds the
library built beside it (build/linux/src/libtarvel.so of that tree)."""
import os
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

# The file of the built package that names the source tree; read by tarvel/_loader.py.
BUILT_FROM = "_built_from"


class BuildPy(build_py):
    def run(self) -> None:
        super().run()
        package = Path(self.build_lib) / "tarvel"
        # A wheel with the library inside (./run package) is found there, on
        # any machine: it names no source tree.
        if any((package / name).is_file() for name in ("libtarvel.so", "tarvel.dll")):
            return
        tree = Path(__file__).resolve().parent.parent
        (package / BUILT_FROM).write_bytes(os.fsencode(tree))


setup(cmdclass={"build_py": BuildPy})
