"""write_string against an independent SDO server: python-canopen's LocalNode
on the virtual CAN bus, reached through the simulated PCAN and cxcan adapters
of the test variant (libtarvel_sim).

A standard server stores a segmented download when its closing segment comes
(the empty text too) and answers a segment it cannot take with an abort: what
it stores must be what was written, and its aborts must come back as errors.
python-canopen is a peer for tests, not a dependency (conftest's
require_python_canopen); without it these tests are skipped.
"""
from __future__ import annotations

from typing import Callable, Iterator

import pytest

import tarvel
from conftest import CanBus, require_python_canopen
from tarvel.canbus import TarvelBus

require_python_canopen()

import canopen  # noqa: E402

NODE = 5
TEXT, READ_ONLY, CONSTANT, MISSING = 0x2000, 0x2001, 0x2002, 0x2003

OPENERS: dict[str, Callable[[tarvel.Library], tarvel.Drive]] = {
    "pcan": lambda lib: tarvel.Drive.pcan("USB0", "500K", node=NODE, library=lib),
    "cxcan": lambda lib: tarvel.Drive.cxcan("CAN1", "500K", node=NODE, library=lib),
}


def object_dictionary() -> "canopen.ObjectDictionary":
    od = canopen.ObjectDictionary()
    for index, access, name in ((TEXT, "rw", "text"), (READ_ONLY, "ro", "read-only text"),
                                (CONSTANT, "const", "constant text")):
        var = canopen.objectdictionary.ODVariable(name, index, 0)
        var.data_type = canopen.objectdictionary.VISIBLE_STRING
        var.access_type = access
        var.default = "as it was"
        od.add_object(var)
    return od


@pytest.fixture
def server(bus_hub: CanBus) -> Iterator["canopen.LocalNode"]:
    """python-canopen's SDO server as node NODE on the hub the simulated adapters use."""
    network = canopen.Network(TarvelBus(channel=bus_hub.address))
    network.NOTIFIER_CYCLE = 0.1  # its listener thread then stops within 0.1 s
    network.connect()
    node = canopen.LocalNode(NODE, object_dictionary())
    network.add_node(node)
    try:
        yield node
    finally:
        network.disconnect()


@pytest.fixture(params=sorted(OPENERS))
def drive(request: pytest.FixtureRequest, sim_lib: tarvel.Library, server: "canopen.LocalNode") -> Iterator[tarvel.Drive]:
    with OPENERS[request.param](sim_lib) as d:
        yield d
    assert sim_lib.outstanding == 0


def stored(server: "canopen.LocalNode", index: int) -> bytes:
    return server.data_store.get(index, {}).get(0, b"<nothing stored>")


@pytest.mark.parametrize("length", [0, 1, 7, 8, 21, 300])
def test_the_server_stores_what_was_written(drive: tarvel.Drive, server: "canopen.LocalNode", length: int):
    text = "".join(chr(ord("a") + i % 26) for i in range(length))
    drive.write_text(TEXT * 256, text)
    assert stored(server, TEXT) == text.encode()


def test_the_empty_text_replaces_a_longer_one(drive: tarvel.Drive, server: "canopen.LocalNode"):
    drive.write_text(TEXT * 256, "a text before it")
    drive.write_text(TEXT * 256, "")
    assert stored(server, TEXT) == b""


@pytest.mark.parametrize("index, code", [(MISSING, 0x06020000), (READ_ONLY, 0x06010002), (CONSTANT, 0x06010002)],
                         ids=["missing", "read-only", "constant"])
@pytest.mark.parametrize("text", ["", "short", "a text of several segments"], ids=["empty", "one-segment", "long"])
def test_the_servers_aborts_come_back_as_errors(drive: tarvel.Drive, server: "canopen.LocalNode", index: int,
                                                code: int, text: str):
    with pytest.raises(tarvel.SdoAbortError) as failed:
        drive.write_text(index * 256, text)
    assert failed.value.code == code
    assert str(failed.value) == f"0x{code:08X}"
    assert index not in server.data_store
    # The link goes on as before.
    drive.write_text(TEXT * 256, "after the abort")
    assert stored(server, TEXT) == b"after the abort"
