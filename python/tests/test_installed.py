"""The package as pip installs it: the python-can entry point (can.Bus and
python-can's logger recording a tarvel-demo session over the virtual CAN
bus, checked frame by frame), and finding a library that cmake --install put
under the environment's prefix."""
from __future__ import annotations

import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import textwrap
from pathlib import Path

import can
import pytest

from conftest import BUILD, REPO, CanBus, child_env, sim_path

DEMO = BUILD / "tools" / "tarvel-demo"


def run_child(code: str, env: dict[str, str], timeout_s: float = 60) -> str:
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                         timeout=timeout_s, cwd="/")
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout


def test_can_bus_by_interface_name(installed: Path, bus_hub: CanBus):
    bus_hub.add_drive(1)
    out = run_child("""
        import can
        with can.Bus(interface="tarvel", channel=%r) as bus:
            print(type(bus).__module__, type(bus).__name__)
            bus.send(can.Message(arbitration_id=0x601, is_extended_id=False, data=[0x40, 0x41, 0x60, 0, 0, 0, 0, 0]))
            msg = bus.recv(2.0)
            print(hex(msg.arbitration_id), bytes(msg.data).hex())
        print(can.detect_available_configs("tarvel"))
    """ % bus_hub.address, child_env(installed))
    lines = out.splitlines()
    assert lines[0] == "tarvel.canbus TarvelBus"
    assert lines[1] == "0x581 4b41600040020000"  # statusword 0x0240: switch on disabled
    assert lines[2] == repr([{"interface": "tarvel", "channel": bus_hub.address}])


WRAPPER = """\
#!{python}
# Stands in for tarvel-drive-sim beside the copied tarvel-demo: asked for a
# hub, it names the hub the test started (so the logger is on the bus before
# the first frame); asked for a drive, it runs the real simulator.
import os, signal, sys, time
if "--can-hub" not in sys.argv:
    os.execv({real!r}, [{real!r}] + sys.argv[1:])
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
print({hub!r}, flush=True)
parent, end = os.getppid(), time.monotonic() + 120
while os.getppid() == parent and time.monotonic() < end:
    time.sleep(0.1)
"""


def sdo_upload(index: int, sub: int) -> bytes:
    return struct.pack("<BHB4x", 0x40, index, sub)


def expected_name_upload(text: bytes) -> list[tuple[int, bytes]]:
    """The frames of a segmented upload of object 0x1008:00 holding ``text``.
    The library's segment requests repeat the object's index and sub-index in
    the bytes CiA 301 leaves reserved."""
    frames = [(0x601, sdo_upload(0x1008, 0)), (0x581, struct.pack("<BHBI", 0x41, 0x1008, 0, len(text)))]
    toggle = 0
    for start in range(0, len(text), 7):
        piece = text[start:start + 7]
        last = start + 7 >= len(text)
        frames.append((0x601, struct.pack("<BHB4x", 0x60 | toggle << 4, 0x1008, 0)))
        command = toggle << 4 | (7 - len(piece)) << 1 | (1 if last else 0)
        frames.append((0x581, bytes([command]) + piece.ljust(7, b"\0")))
        toggle ^= 1
    return frames


@pytest.mark.skipif(not DEMO.is_file(), reason="tarvel-demo not built")
def test_logger_records_a_demo_session(installed: Path, bus_hub: CanBus, tmp_path: Path):
    tools = tmp_path / "tools"
    tools.mkdir()
    shutil.copy2(DEMO, tools / "tarvel-demo")
    wrapper = tools / "tarvel-drive-sim"
    wrapper.write_text(WRAPPER.format(python=sys.executable, real=str(sim_path().resolve()), hub=bus_hub.address))
    wrapper.chmod(0o755)
    log = tmp_path / "session.csv"
    logger = subprocess.Popen([sys.executable, "-m", "can.logger", "-i", "tarvel", "-c", bus_hub.address,
                               "-f", str(log)], env=child_env(installed), stdout=subprocess.PIPE)
    try:
        assert logger.stdout
        printed = b""
        while b"Can Logger" not in printed:
            ready, _, _ = select.select([logger.stdout], [], [], 10.0)
            assert ready, "python-can's logger did not start within 10 s"
            piece = os.read(logger.stdout.fileno(), 4096)
            assert piece, f"python-can's logger ended: {printed!r}"
            printed += piece
        assert b"Connected to TarvelBus: tarvel virtual CAN bus, hub " in printed
        demo = subprocess.run([str(tools / "tarvel-demo"), "--sim=can", "name", "status", "write", "1", "0x606000",
                               "I8", "-3", "read", "1", "0x606000", "I8"],
                              capture_output=True, text=True, timeout=60, env=child_env(installed))
        assert demo.returncode == 0, demo.stderr
        assert demo.stdout.splitlines() == ["name: Tarvel simulated servo drive", "statusword: 0x0240 (switch on disabled)",
                                            "0x6060:00 <- -3", "0x6060:00 = -3"]
    finally:
        logger.send_signal(signal.SIGINT)
        try:
            logger.wait(timeout=10)
        except subprocess.TimeoutExpired:
            logger.kill()
            logger.wait(timeout=10)
        if logger.stdout:
            logger.stdout.close()
    recorded = list(can.CSVReader(str(log)))
    # The drive's boot-up message as it joins the bus, then the session's SDO frames.
    boot_ups = [m for m in recorded if m.arbitration_id == 0x701]
    assert [bytes(m.data) for m in boot_ups] == [b"\0"]
    recorded = [m for m in recorded if m.arbitration_id != 0x701]
    frames = [(m.arbitration_id, bytes(m.data)) for m in recorded]
    expected = expected_name_upload(b"Tarvel simulated servo drive") + [
        (0x601, sdo_upload(0x6041, 0)), (0x581, struct.pack("<BHBH2x", 0x4B, 0x6041, 0, 0x0240)),
        # The value's low 32 bits in all four data bytes; the drive takes the first (command 0x2F: one byte).
        (0x601, struct.pack("<BHBi", 0x2F, 0x6060, 0, -3)), (0x581, struct.pack("<BHB4x", 0x60, 0x6060, 0)),
        (0x601, sdo_upload(0x6060, 0)), (0x581, struct.pack("<BHBb3x", 0x4F, 0x6060, 0, -3)),
    ]
    for i, (got, want) in enumerate(zip(frames, expected)):
        assert (hex(got[0]), got[1].hex()) == (hex(want[0]), want[1].hex()), f"frame {i}"
    assert len(frames) == len(expected)
    assert all(m.dlc == 8 and not m.is_extended_id and not m.is_remote_frame for m in recorded)
    assert [m.timestamp for m in recorded] == sorted(m.timestamp for m in recorded)


def test_finds_the_library_cmake_installed_into_the_environment(tmp_path: Path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)],
                   check=True, timeout=120)
    python = str(venv / "bin" / "python")
    source = shutil.copytree(REPO / "python", tmp_path / "src",
                             ignore=shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info"))
    pip = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                          "--no-cache-dir", str(source)], capture_output=True, text=True, timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    cmake = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(venv)],
                           capture_output=True, text=True, timeout=300)
    assert cmake.returncode == 0, cmake.stdout + cmake.stderr
    env = {k: v for k, v in os.environ.items() if k not in ("TARVEL_LIBRARY", "PYTHONPATH")}
    out = subprocess.run([python, "-c", "import tarvel; print(tarvel.__file__); print(tarvel.Library().path); "
                          "print(tarvel.list_ports('pcan'))"],
                         env=env, capture_output=True, text=True, timeout=60, cwd="/")
    assert out.returncode == 0, out.stdout + out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith(str(venv)), "the package did not come from the environment"
    assert Path(lines[1]).resolve() == (venv / "lib" / "libtarvel.so").resolve()
    assert lines[2] == "[]"
