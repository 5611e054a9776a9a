"""The loader: where it looks, and that every export has its C types."""
from __future__ import annotations

import ctypes
import re
from pathlib import Path

import pytest

import tarvel
from tarvel import _loader

from conftest import REPO, library_path


def header_exports() -> set[str]:
    text = (REPO / "include" / "tarvel" / "tarvel.h").read_text()
    return set(re.findall(r"^TARVEL_API [^;(]*?[ *]([a-z_0-9]+)\(", text, re.M))


def test_every_header_export_is_declared():
    declared = set(_loader.RESULT_EXPORTS) | set(_loader.PLAIN_EXPORTS)
    missing = header_exports() - declared
    assert not missing, f"exports without argument types: {sorted(missing)}"


def test_results_are_pointers_so_they_can_be_freed(lib: tarvel.Library):
    for name in _loader.RESULT_EXPORTS:
        fn = getattr(lib._lib, name, None)
        if fn is None:
            continue
        assert fn.restype is ctypes.c_void_p, name
        assert fn.argtypes is not None, name
    assert lib._lib.free_string.argtypes == [ctypes.c_void_p]


def test_explicit_path_and_environment(monkeypatch: pytest.MonkeyPatch):
    path = library_path()
    assert _loader.candidate_paths(path) == [path]
    assert _loader.candidate_paths(path.parent) == [path.parent / _loader.LIBRARY_NAME]
    monkeypatch.setenv("TARVEL_LIBRARY", str(path))
    assert _loader.candidate_paths() == [path]
    monkeypatch.delenv("TARVEL_LIBRARY")
    found = _loader.candidate_paths()
    assert found[0] == Path(tarvel.__file__).resolve().parent / _loader.LIBRARY_NAME
    assert REPO / "build" / "linux" / "src" / _loader.LIBRARY_NAME in found


def test_missing_library_names_where_it_looked(tmp_path: Path):
    with pytest.raises(OSError, match="libtarvel not found; tried: .*nothing-here"):
        tarvel.Library(tmp_path / "nothing-here.so")
