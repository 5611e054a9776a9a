"""Fixtures: libtarvel from the build tree and the drive simulator on a pty.

TARVEL_BUILD_DIR picks the build tree (default build/linux); TARVEL_LIBRARY
and TARVEL_DRIVE_SIM name the library and simulator files directly, and
TARVEL_SIM_LIBRARY the test variant the CAN tests load (libtarvel_sim.so).
"""
from __future__ import annotations

import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path
from types import ModuleType
from typing import Iterator, Optional, Sequence

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))

import tarvel  # noqa: E402

BUILD = Path(os.environ.get("TARVEL_BUILD_DIR", REPO / "build" / "linux"))

# A run started in the background of a shell (nohup, `&` in a script) inherits
# SIGINT ignored, and every child would too: the tests that stop a child with
# Ctrl-C would see it go on. A handler here gives the children the default.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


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

    def __init__(self, node: int = 1, args: Optional[Sequence[str]] = None, commands: bool = False) -> None:
        exe = sim_path()
        if not exe.is_file():
            pytest.fail(f"{exe} not built")
        options = list(args) if args is not None else ["--serial", "--node", str(node)]
        if commands:
            options.append("--commands")
        self.proc = subprocess.Popen([str(exe), *options],
                                     stdin=subprocess.PIPE if commands else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 5.0)
        if not ready:
            self.stop()
            pytest.fail(f"the drive simulator ({' '.join(options)}) printed nothing within 5 s")
        self.port = self.proc.stdout.readline().strip()
        if not self.port:
            self.stop()
            pytest.fail(f"the drive simulator ({' '.join(options)}) ended without serving")

    def command(self, line: str) -> None:
        """A fault command on standard input (the simulator started with commands=True)."""
        assert self.proc.stdin and self.proc.stdout
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], 5.0)
        answer = self.proc.stdout.readline().strip() if ready else "no answer within 5 s"
        assert answer == "ok", f"simulator command {line!r}: {answer}"

    def stop(self) -> None:
        if self.proc.stdin:
            self.proc.stdin.close()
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


def python_canopen() -> Optional[Path]:
    """python-canopen's source tree, a peer of the tests (never a dependency):
    in the folder TARVEL_PEERS names, else in shared/peers/ beside or above
    the source tree (the project's machines keep it there); None without it."""
    named = os.environ.get("TARVEL_PEERS")
    candidates = [Path(named)] if named else [p / "shared" / "peers" for p in REPO.parents]
    for folder in candidates:
        if (folder / "python-canopen" / "canopen" / "__init__.py").is_file():
            return folder / "python-canopen"
    return None


def eds_tool() -> Path:
    """The build's eds_tool (tests/eds/eds_tool.cpp): the C++ reader from the command line."""
    return BUILD / "tests" / "eds_tool"


SIM_LIBRARY = Path(os.environ.get("TARVEL_SIM_LIBRARY", BUILD / "src" / "libtarvel_sim.so"))


@pytest.fixture(scope="session")
def sim_lib() -> tarvel.Library:
    """The test variant of the library, whose simulated CAN adapters reach the virtual bus."""
    if not SIM_LIBRARY.is_file():
        pytest.fail(f"{SIM_LIBRARY} not built")
    return tarvel.Library(SIM_LIBRARY)


class CanBus:
    """A hub of the virtual CAN bus and simulated drives on it, all stopped by stop()."""

    def __init__(self) -> None:
        self.hub = Sim(args=["--can-hub", "0"])
        self.address = self.hub.port
        self.drives: list[Sim] = []

    def add_drive(self, node: int, *options: str, commands: bool = False) -> Sim:
        d = Sim(args=["--can", self.address, "--node", str(node), *options], commands=commands)
        self.drives.append(d)
        return d

    def stop(self) -> None:
        for d in reversed(self.drives):
            d.stop()
        self.hub.stop()


@pytest.fixture
def bus_hub(monkeypatch: pytest.MonkeyPatch) -> Iterator[CanBus]:
    """An empty hub, named to the simulated adapters through TARVEL_SIM_CAN_HUB."""
    bus = CanBus()
    try:
        monkeypatch.setenv("TARVEL_SIM_CAN_HUB", bus.address)
        yield bus
    finally:
        bus.stop()


@pytest.fixture(scope="session")
def installed(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The package as pip installs it, offline, into a folder of its own
    (with its entry points), for child processes to put on PYTHONPATH."""
    target = tmp_path_factory.mktemp("site")
    work = tmp_path_factory.mktemp("source")
    # A copy, so that building leaves nothing in the source tree.
    shutil.copytree(REPO / "python", work / "python", ignore=shutil.ignore_patterns("tests", "__pycache__", "build",
                                                                                      "*.egg-info"))
    out = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                          "--no-cache-dir", "--target", str(target), str(work / "python")],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    return target


def child_env(site: Optional[Path] = None, **extra: str) -> dict[str, str]:
    """The environment of a child Python: the installed package (or the source tree) first on its path."""
    env = dict(os.environ, PYTHONUNBUFFERED="1", **extra)
    env["PYTHONPATH"] = str(site) if site is not None else str(REPO / "python")
    return env


def require_python_canopen() -> Path:
    """Puts python-canopen (see python_canopen()), the independent CANopen
    stack the CANopen tests run against, on the path and returns its folder.
    It is a peer for tests, not a dependency: without it the calling test
    module is skipped."""
    peer = python_canopen()
    if peer is None:
        pytest.skip("python-canopen not found (TARVEL_PEERS, or shared/peers/ above the tree)", allow_module_level=True)
    if str(peer) not in sys.path:
        sys.path.insert(0, str(peer))
    return peer


def wait_until(condition, timeout_s: float = 10.0, interval_s: float = 0.05) -> bool:
    """Polls condition() until it is true or the time is up."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval_s)
    return condition()


def load_script(path: Path) -> ModuleType:
    """A Python file of the tree that is no module of a package (a generator), as a module."""
    found = importlib.util.spec_from_file_location(path.stem, path)
    assert found and found.loader
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def table_rows(tsv: Path) -> dict[int, str]:
    """The code<TAB>meaning rows of a table of data/, read plainly."""
    rows = [line.split("\t") for line in tsv.read_text(encoding="utf-8").splitlines()
            if line and not line.startswith("#")]
    return {int(code, 16): meaning for code, meaning in rows}
