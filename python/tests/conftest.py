"""Fixtures: libtarvel from the build tree and the drive simulator on a pty.

TARVEL_BUILD_DIR picks the build tree (default build/linux); TARVEL_LIBRARY
and TARVEL_DRIVE_SIM name the library and simulator files directly, and
TARVEL_SIM_LIBRARY the test variant the CAN tests load (libtarvel_sim.so).
"""
from __future__ import annotations

import os
import select
import subprocess
import sys
import time
from pathlib import Path
from typing import Iterator, Optional, Sequence

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))

import tarvel  # noqa: E402

BUILD = Path(os.environ.get("TARVEL_BUILD_DIR", REPO / "build" / "linux"))


def library_path() -> Path:
    return Path(os.environ.get("TARVEL_LIBRARY", BUILD / "src" / tarvel._loader.LIBRARY_NAME))


def sim_path() -> Path:
    return Path(os.environ.get("TARVEL_DRIVE_SIM", BUILD / "sim" / "tarvel-drive-sim"))


@pytest.fixture(scope="session")
def lib() -> tarvel.Library:
    path = library_path()
    if not path.is_file():
        pytest.fail(f"{path} not built")
    return tarvel.Library(path)


class Sim:
    """tarvel-drive-sim serving one drive on a pseudo-terminal, or run with
    other options (``args``), e.g. as a hub of the virtual CAN bus or a drive
    on it. ``port`` is the line it prints once serving: the pty path, or the
    hub's address "127.0.0.1:PORT"."""

    def __init__(self, node: int = 1, args: Optional[Sequence[str]] = None) -> None:
        exe = sim_path()
        if not exe.is_file():
            pytest.fail(f"{exe} not built")
        options = list(args) if args is not None else ["--serial", "--node", str(node)]
        self.proc = subprocess.Popen([str(exe), *options],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 5.0)
        if not ready:
            self.stop()
            pytest.fail(f"the drive simulator ({' '.join(options)}) printed nothing within 5 s")
        self.port = self.proc.stdout.readline().strip()
        if not self.port:
            self.stop()
            pytest.fail(f"the drive simulator ({' '.join(options)}) ended without serving")

    def stop(self) -> None:
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=5)
        if self.proc.stdout:
            self.proc.stdout.close()


@pytest.fixture
def sim() -> Iterator[Sim]:
    s = Sim()
    yield s
    s.stop()


@pytest.fixture
def drive(lib: tarvel.Library, sim: Sim) -> Iterator[tarvel.Drive]:
    with tarvel.Drive.serial(sim.port, 115200, library=lib) as d:
        yield d
    assert lib.outstanding == 0


def wait_until(condition, timeout_s: float = 10.0, interval_s: float = 0.05) -> bool:
    """Polls condition() until it is true or the time is up."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval_s)
    return condition()
