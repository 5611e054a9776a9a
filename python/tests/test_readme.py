"""The README's Python section, run as written against the simulator and
the installed package: every ``python`` block as a script, every ``pycon``
block as a doctest. Only the device names change: /dev/ttyUSB0 and
/dev/ttyUSB1 become the simulators' ptys, 127.0.0.1:PORT the hub's address."""
from __future__ import annotations

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path
from typing import Iterator

import pytest

from conftest import BUILD, REPO, SIM_LIBRARY, CanBus, Sim, child_env

FENCE = re.compile(r"^```(python|pycon)\n(.*?)^```$", re.M | re.S)
SHELL = re.compile(r"^```sh\n(.*?)^```$", re.M | re.S)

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
                  "LinkClosedError", 'can.Bus(interface="tarvel"', "with drive.motion():"):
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


# ---- the opening: the programs by name ------------------------------------------

def opening() -> str:
    text = (REPO / "README.md").read_text(encoding="utf-8")
    return text[:text.index("\n## ")]


@pytest.mark.skipif(BUILD.resolve() != (REPO / "build" / "linux").resolve(), reason="the README names build/linux")
def test_the_opening_puts_the_programs_on_path():
    lines = [line for block in SHELL.findall(opening()) for line in block.splitlines() if "PATH=" in line]
    assert len(lines) == 1, "one line that sets PATH"
    out = subprocess.run(["bash", "-c", lines[0] + "\ncommand -v tarvel tarvel-demo tarvel-drive-sim"], cwd=REPO,
                         env=fresh_env(), capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.split() == [str(REPO / "build" / "linux" / p)
                                  for p in ("tools/tarvel", "tools/tarvel-demo", "sim/tarvel-drive-sim")]


# ---- the install, as written, in a fresh venv --------------------------------

def install_lines() -> list[str]:
    """The commands of the section's install block, but the apt-get line
    (it needs root, and ./run setup has installed what it names)."""
    blocks = [b for b in SHELL.findall(python_section()) if "pip install" in b]
    assert len(blocks) == 1, "one install block"
    lines = [line for line in blocks[0].splitlines() if line.strip()]
    assert lines[0].startswith("apt-get install "), lines[0]
    return lines[1:]


@pytest.fixture(scope="module")
def checkout(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Path]:
    """A source tree as a new user has it after ./run demo (the package and
    the library built beside it), with the section's install run in it as
    written, by the Python of these tests."""
    tree = tmp_path_factory.mktemp("checkout")
    shutil.copytree(REPO / "python", tree / "python",
                    ignore=shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info"))
    built = tree / "build" / "linux" / "src"
    built.mkdir(parents=True)
    (built / "libtarvel.so").symlink_to(BUILD / "src" / "libtarvel.so")
    script = "set -e\n" + "\n".join(install_lines()) + "\n"
    out = subprocess.run(["bash", "-c", script], cwd=tree, env=fresh_env(), capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    yield tree


def fresh_env() -> dict[str, str]:
    """A user's shell: no TARVEL_* or PYTHONPATH, this Python first on PATH."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARVEL_") and k != "PYTHONPATH"}
    env["PATH"] = str(Path(sys.executable).parent) + os.pathsep + env.get("PATH", "")
    return env


def in_venv(tree: Path, code: str, **input: str) -> subprocess.CompletedProcess[str]:
    python = tree / "venv" / "bin" / "python"
    return subprocess.run([str(python), "-c", code], env=fresh_env(), capture_output=True, text=True, timeout=120,
                          cwd="/", **input)


def test_the_install_finds_the_library_built_beside_it(checkout: Path, sim: Sim):
    out = in_venv(checkout, "import tarvel; print(tarvel.__file__); print(tarvel.Library().path)")
    assert out.returncode == 0, out.stdout + out.stderr
    package, library = out.stdout.splitlines()
    assert package.startswith(str(checkout / "venv")), "the package did not come from the venv"
    assert Path(library) == checkout / "build" / "linux" / "src" / "libtarvel.so"
    # The section's first example, as written but for the port.
    first = next(body for kind, body in BLOCKS if kind == "python")
    walk = in_venv(checkout, "import sys; exec(sys.stdin.read())", input=first.replace("/dev/ttyUSB0", sim.port))
    assert walk.returncode == 0, walk.stdout + walk.stderr
    assert walk.stdout.startswith("Tarvel simulated servo drive 0 deg\n90 deg\n"), walk.stdout


def test_the_places_tried_are_those_it_looks_in(checkout: Path):
    built = checkout / "build" / "linux" / "src" / "libtarvel.so"
    aside = built.with_name("elsewhere.so")
    built.rename(aside)
    try:
        out = in_venv(checkout, "import tarvel\ntry:\n    tarvel.Library()\nexcept OSError as e:\n    print(e)")
    finally:
        aside.rename(built)
    assert out.returncode == 0, out.stdout + out.stderr
    site = next((checkout / "venv" / "lib").glob("python3*")) / "site-packages"
    tried = [site / "tarvel" / "libtarvel.so", built, checkout / "venv" / "lib" / "libtarvel.so"]
    assert out.stdout.strip() == ("libtarvel not found; tried: " + ", ".join(map(str, tried))
                                  + " and the system's library path (set TARVEL_LIBRARY to the library file)")


# ---- the tool's first steps, as written -------------------------------------

def tool_section() -> str:
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## The command-line tool\n")
    return text[start:text.index("\n## ", start + 1)]


def path_line() -> str:
    lines = [line for block in SHELL.findall(opening()) for line in block.splitlines() if "PATH=" in line]
    assert len(lines) == 1
    return lines[0]


def shell_line(starting: str) -> str:
    """The one command line of the tool section's shell blocks that starts so."""
    lines = [line for block in SHELL.findall(tool_section()) for line in block.splitlines()
             if line.startswith(starting)]
    assert len(lines) == 1, f"one line starting {starting!r}: {lines}"
    return lines[0]


def read_until(stream, pattern: str, timeout_s: float) -> re.Match[str]:
    """Lines of a pipe until one matches; fails the test on time-out or end."""
    deadline = time.monotonic() + timeout_s
    seen = ""
    while (found := re.search(pattern, seen, re.M)) is None:
        left = deadline - time.monotonic()
        assert left > 0 and select.select([stream], [], [], left)[0], f"no {pattern!r} within {timeout_s} s: {seen!r}"
        piece = os.read(stream.fileno(), 4096)
        assert piece, f"ended before {pattern!r}: {seen!r}"
        seen += piece.decode(errors="replace")
    return found


def stop(process: subprocess.Popen[bytes], timeout_s: float = 30) -> int:
    process.send_signal(signal.SIGINT)
    try:
        return process.wait(timeout_s)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout_s)


@pytest.mark.skipif(BUILD.resolve() != (REPO / "build" / "linux").resolve(), reason="the README names build/linux")
def test_the_tools_first_line_moves_the_simulated_axis():
    line = shell_line("tarvel --sim name status")
    out = subprocess.run(["bash", "-c", path_line() + "\n" + line], cwd=REPO, env=fresh_env(), capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stdout + out.stderr
    assert re.search(r"^move: reached (89|90|91) deg in [\d.]+ s\nposition: (89|90|91) deg$", out.stdout, re.M), out.stdout


@pytest.mark.skipif(BUILD.resolve() != (REPO / "build" / "linux").resolve(), reason="the README names build/linux")
def test_python_can_joins_the_tools_bus_as_it_says(checkout: Path):
    """The README's two lines: tarvel-demo --sim=can moving the axis, and
    python-can's logger joining its bus with the line the tool prints, in the
    venv of the install as written."""
    demo = subprocess.Popen(["bash", "-c", path_line() + "\nexec " + shell_line("tarvel-demo --sim=can mode 1 enable")],
                            cwd=REPO, env=fresh_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    logger = None
    try:
        assert demo.stderr and demo.stdout
        said = read_until(demo.stderr, r"python-can joins it .*: (python3 -m can\.logger -i tarvel -c (127\.0\.0\.1:\d+))$",
                          30)
        joins, address = said.group(1), said.group(2)
        assert joins == shell_line("python3 -m can.logger").split("#")[0].strip().replace("127.0.0.1:PORT", address)
        venv = dict(fresh_env(), PATH=str(checkout / "venv" / "bin") + os.pathsep + fresh_env()["PATH"])
        logger = subprocess.Popen(["bash", "-c", "exec " + joins], env=venv, stdout=subprocess.PIPE)
        assert logger.stdout
        # The watch's reads of the moving drive, as frames on the bus: requests and answers.
        read_until(logger.stdout, r"ID:\s*0*601\b", 30)
        read_until(logger.stdout, r"ID:\s*0*581\b", 30)
        read_until(demo.stdout, r"^\s+[\d.]+\s+([1-9]\d*)$", 30)  # the axis has left 0 deg
    finally:
        status = stop(demo)
        if logger:
            stop(logger)
    assert status == 130
    assert demo.stderr
    assert re.search(r"halt: the axis is at rest at \d+ deg", demo.stderr.read().decode(errors="replace"))


# ---- the commissioning walk-through, as written -----------------------------

def console_blocks(section: str) -> list[str]:
    """The bodies of the section's fenced blocks without a language."""
    blocks: list[str] = []
    body: list[str] | None = None
    plain = False
    for line in section.splitlines():
        if line.startswith("```"):
            if body is None:
                body, plain = [], line == "```"
            else:
                if plain:
                    blocks.append("\n".join(body))
                body = None
        elif body is not None:
            body.append(line)
    return blocks


def walk_through() -> str:
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## Commissioning a drive: names, backup and restore, NMT, the bus\n")
    return text[start:text.index("\n## ", start + 1)]


def console_steps(section: str) -> list[tuple[str, str]]:
    """Each "$ command" of the section's console blocks with the output shown after it."""
    steps: list[tuple[str, str]] = []
    for block in console_blocks(section):
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], ""))
            elif steps:
                steps[-1] = (steps[-1][0], steps[-1][1] + line + "\n")
    return steps


def masked(text: str) -> str:
    """What changes from run to run: the time stamps of frames and how long a monitor ran."""
    text = re.sub(r"\(\d+\.\d{6}\)", "(T)", text)
    return re.sub(r" in \d+\.\d s$", " in T s", text, flags=re.M)


@pytest.mark.skipif(BUILD.resolve() != (REPO / "build" / "linux").resolve(), reason="the README names build/linux")
def test_the_commissioning_walk_through_runs_as_written(tmp_path: Path):
    section = walk_through()
    setup = [line.split("#")[0].strip() for block in SHELL.findall(section) for line in block.splitlines()
             if line.strip()]
    assert len(setup) == 3 and setup[2].startswith("export TARVEL_SIM_CAN_HUB="), setup
    steps = console_steps(section)
    shown = " ".join(command for command, _ in steps)
    for needed in ("objects", "read 1 Statusword", "backup 1", "restore 1", "diff 1", "nmt ", "monitor", "--bus-log"):
        assert needed in shown, needed
    started = []
    try:
        hub = subprocess.Popen(["bash", "-c", f"cd {REPO}\n{path_line()}\nexec {setup[0]}"], env=fresh_env(),
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        started.append(hub)
        assert hub.stdout
        address = read_until(hub.stdout, r"^(127\.0\.0\.1:\d+)$", 10).group(1)
        drive = setup[1].replace("127.0.0.1:PORT", address).rstrip("&").strip()
        started.append(subprocess.Popen(["bash", "-c", f"cd {REPO}\n{path_line()}\nexec {drive}"], env=fresh_env(),
                                        stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL))
        time.sleep(0.5)  # the drive's boot-up is through before the first command
        prelude = f"cd {REPO}\n{path_line()}\ncd {tmp_path}\n{setup[2].replace('127.0.0.1:PORT', address)}\n"
        for command, expected in steps:
            out = subprocess.run(["bash", "-c", prelude + command + " 2>&1"], env=fresh_env(), capture_output=True,
                                 text=True, timeout=120)
            assert masked(out.stdout) == masked(expected), f"$ {command}\n{out.stdout}"
    finally:
        for process in reversed(started):
            process.terminate()
            process.wait(10)
