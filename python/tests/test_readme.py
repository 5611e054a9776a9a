"""The README's Python section, run as written against the simulator and
the installed package: every ``python`` block as a script, every ``pycon``
block as a doctest. Only the device names change: /dev/ttyUSB0 and
/dev/ttyUSB1 become the simulators' ptys, 127.0.0.1:PORT the hub's address."""
from __future__ import annotations

import re
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Iterator

import pytest

from conftest import REPO, SIM_LIBRARY, CanBus, Sim, child_env

FENCE = re.compile(r"^```(python|pycon)\n(.*?)^```$", re.M | re.S)

DOCTEST = textwrap.dedent("""
    import doctest, sys
    test = doctest.DocTestParser().get_doctest(sys.stdin.read(), {}, "README", "README.md", 0)
    runner = doctest.DocTestRunner()
    runner.run(test)
    sys.exit(1 if runner.failures or not test.examples else 0)
""")


def python_section() -> str:
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## Python\n")
    end = text.index("\n## ", start + 1)
    return text[start:end]


BLOCKS = FENCE.findall(python_section())


def test_the_section_shows_what_it_must():
    code = "\n".join(body for _, body in BLOCKS)
    for shown in ("tarvel.Link.serial(", "tarvel.Link.pcan(", "link.drive(1), link.drive(2)", "SdoAbortError",
                  "LinkClosedError", 'can.Bus(interface="tarvel"'):
        assert shown in code, shown


@pytest.fixture
def bench(bus_hub: CanBus) -> Iterator[dict[str, str]]:
    a, b = Sim(), Sim()
    bus_hub.add_drive(1)
    bus_hub.add_drive(2)
    try:
        yield {"/dev/ttyUSB0": a.port, "/dev/ttyUSB1": b.port, "127.0.0.1:PORT": bus_hub.address}
    finally:
        a.stop()
        b.stop()


@pytest.mark.parametrize("kind, body", BLOCKS, ids=[f"{i}-{k}" for i, (k, _) in enumerate(BLOCKS)])
def test_block_runs_as_written(kind: str, body: str, bench: dict[str, str], installed: Path):
    for name, there in bench.items():
        body = body.replace(name, there)
    env = child_env(installed, TARVEL_LIBRARY=str(SIM_LIBRARY), TARVEL_SIM_CAN_HUB=bench["127.0.0.1:PORT"])
    args = [sys.executable, "-c", DOCTEST] if kind == "pycon" else [sys.executable, "-"]
    out = subprocess.run(args, input=body, env=env, capture_output=True, text=True, timeout=120, cwd="/")
    assert out.returncode == 0, out.stdout + out.stderr
    if kind == "python":
        assert out.stdout.strip(), "the block printed nothing"
