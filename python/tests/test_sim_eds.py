"""The simulator made from a description (tarvel-drive-sim --eds), seen by an
independent CANopen stack on the virtual CAN bus: python-canopen's SDO client
with python-canopen's own import of the same file reads every entry's value,
gets the CiA 301 aborts for access, length and limits, and finds the
simulation's CiA 402 objects beside the file's; the built-in drive's EDS
describes the built-in drive."""
from __future__ import annotations

import math
import struct
import time
from pathlib import Path
from typing import Any, Iterator

import pytest

from conftest import REPO, CanBus, require_python_canopen
from tarvel.canbus import TarvelBus

_PEER = require_python_canopen()

import canopen  # noqa: E402
from canopen.sdo import SdoAbortedError  # noqa: E402

SMALL_DRIVE = REPO / "tests" / "sim" / "fixtures" / "small_drive.dcf"
SAMPLE = _PEER / "test" / "sample.eds"
BUILT_IN = REPO / "data" / "tarvel-sim-drive.eds"


class Node:
    """A simulated drive from ``eds`` on a bus of its own, and python-canopen's
    remote node for it with the same file as its object dictionary."""

    def __init__(self, eds: Path, node: int, *options: str) -> None:
        self.bus = CanBus()
        self.network = canopen.Network(TarvelBus(channel=self.bus.address))
        self.network.NOTIFIER_CYCLE = 0.1
        self.network.connect()
        self.bus.add_drive(node, *options)
        self.node = self.network.add_node(node, str(eds))

    def close(self) -> None:
        self.network.disconnect()
        self.bus.stop()


@pytest.fixture(scope="module")
def small() -> Iterator[Node]:
    n = Node(SMALL_DRIVE, 1, "--eds", str(SMALL_DRIVE))
    yield n
    n.close()


def variables(od: canopen.ObjectDictionary) -> list[Any]:
    return [v for o in od.values() for v in (o.values() if hasattr(o, "values") else [o])]


def expected(var: Any) -> Any:
    """What python-canopen makes of the file's value of ``var`` (a DCF's ParameterValue first)."""
    return var.value if var.value is not None else var.default


def same(a: Any, b: Any) -> bool:
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isclose(a, b, rel_tol=1e-7))


def test_every_entry_of_the_file_reads_as_python_canopen_imports_it(small: Node):
    wrong = []
    for var in variables(small.node.object_dictionary):
        if not var.readable or expected(var) is None or var.index == 0x6041:
            continue  # the statusword is the simulation's: it shows the power state
        got = var.decode_raw(small.node.sdo.upload(var.index, var.subindex))
        if not same(got, expected(var)):
            wrong.append(f"0x{var.index:04X}:{var.subindex:02X} {var.name}: {got!r}, the file {expected(var)!r}")
    assert not wrong, "\n".join(wrong)
    sdo = small.node.sdo
    assert sdo["Counter"].raw == -2, "INTEGER24 in three bytes"
    assert sdo["Total"].raw == 0x0123456789ABCDEF
    assert sdo["Ratio"].raw == 2.25
    assert sdo["Label"].raw == "Achse ü", "UNICODE_STRING as UTF-16LE"
    assert sdo["Blob"].raw == bytes.fromhex("DEADBEEF00")
    assert sdo["Identity object"]["Product code"].raw == 0x101, "$NODEID+0x100 at node 1"


@pytest.mark.parametrize("name, value, code", [
    ("Speed limit", 3001, 0x06090031),
    ("Speed limit", 99, 0x06090032),
    ("Offset", -101, 0x06090032),
    ("Gain", 10.5, 0x06090031),
    ("Gain", -0.5, 0x06090032),
    ("Gain", float("nan"), 0x06090030),
    ("Counter", 1, 0x06010002),
    ("Manufacturer device name", "x", 0x06010002),
], ids=lambda x: str(x))
def test_writes_beyond_access_or_limits_get_the_cia301_abort(small: Node, name: str, value: Any, code: int):
    var = small.node.sdo[name]
    before = var.raw
    with pytest.raises(SdoAbortedError) as aborted:
        var.raw = value
    assert aborted.value.code == code
    assert same(var.raw, before), "unchanged"


def test_aborts_for_reading_missing_and_wrong_lengths(small: Node):
    sdo = small.node.sdo
    for transfer, code in ((lambda: sdo.upload(0x2004, 0), 0x06010001),  # write-only
                           (lambda: sdo.upload(0x3000, 0), 0x06020000),
                           (lambda: sdo.upload(0x2010, 3), 0x06090011),
                           (lambda: sdo.download(0x2000, 0, b"\x01\x02\x03\x04"), 0x06070012),
                           (lambda: sdo.download(0x2000, 0, b"\x01"), 0x06070013),
                           (lambda: sdo.download(0x2007, 0, bytes(9)), 0x06070012),
                           (lambda: sdo.download(0x2003, 0, b"\x02"), 0x06090030)):  # a BOOLEAN of 2
        with pytest.raises(SdoAbortedError) as aborted:
            transfer()
        assert aborted.value.code == code
    sdo["Speed limit"].raw = 3000
    assert sdo["Speed limit"].raw == 3000
    sdo["Ratio"].raw = -1.25
    assert sdo["Ratio"].raw == -1.25, "REAL64, segmented both ways"


def test_the_simulated_motion_runs_on_the_files_drive(small: Node):
    sdo = small.node.sdo
    control, status = sdo[0x6040], sdo[0x6041]
    for word in (0x06, 0x07, 0x0F):
        control.raw = word
    assert status.raw & 0x6F == 0x27, "operation enabled"
    sdo.download(0x607A, 0, struct.pack("<i", 2000))  # the simulation's own object, beside the file's
    time.sleep(0.2)
    assert 0 < struct.unpack("<i", sdo.upload(0x6063, 0))[0]
    control.raw = 0x06


def test_python_canopens_sample_is_served_at_its_node(tmp_path: Path):
    n = Node(SAMPLE, 2, "--eds", str(SAMPLE))
    try:
        wrong, read = [], 0
        for var in variables(n.node.object_dictionary):
            value = expected(var)
            if not var.readable or value is None or var.data_type == canopen.objectdictionary.DOMAIN:
                continue
            got = n.node.sdo.upload(var.index, var.subindex)
            if not same(var.decode_raw(got), value):
                wrong.append(f"0x{var.index:04X}:{var.subindex:02X} {var.name}: {var.decode_raw(got)!r}, "
                             f"the file {value!r}")
            read += 1
        assert not wrong, "\n".join(wrong)
        assert read > 50
        assert n.node.sdo.upload(0x1400, 1) == struct.pack("<I", 0x200 + 2), "$NODEID+0x200 at node 2"
        assert struct.unpack("<H", n.node.sdo.upload(0x6041, 0))[0] == 0x0240, "the simulation's statusword"
    finally:
        n.close()


def test_the_built_in_eds_describes_the_built_in_drive():
    n = Node(BUILT_IN, 3)
    try:
        wrong = []
        for var in variables(n.node.object_dictionary):
            if var.readable and expected(var) is not None:
                got = n.node.sdo.upload(var.index, var.subindex)
                if not same(var.decode_raw(got), expected(var)):
                    wrong.append(f"0x{var.index:04X}:{var.subindex:02X} {var.name}: {var.decode_raw(got)!r}")
        assert not wrong, "\n".join(wrong)
        assert n.node.sdo["Identity object"]["Serial number"].raw == 3, "$NODEID+0"
    finally:
        n.close()
