"""The simulated drive as a CANopen device, seen from outside by an independent
CANopen stack: python-canopen's NMT master with its heartbeat consumer, its
EMCY consumer, its SDO client and its CiA 402 node, on the virtual CAN bus,
which python-canopen joins through the package's python-can interface.

python-canopen is a peer for tests, not a dependency (conftest's
require_python_canopen); without it these tests are skipped.
"""
from __future__ import annotations

import struct
import time
from typing import Iterator, List, Optional

import pytest

from conftest import CanBus, require_python_canopen, wait_until
from tarvel.canbus import TarvelBus

require_python_canopen()

import canopen  # noqa: E402
from canopen.objectdictionary import ODRecord, ODVariable, datatypes  # noqa: E402
from canopen.profiles.p402 import BaseNode402  # noqa: E402
from canopen.sdo import SdoAbortedError, SdoCommunicationError  # noqa: E402

NODE = 1
PRE_OPERATIONAL, OPERATIONAL, STOPPED, BOOT_UP = 0x7F, 0x05, 0x04, 0x00


def connect(address: str) -> canopen.Network:
    net = canopen.Network(TarvelBus(channel=address))
    net.NOTIFIER_CYCLE = 0.1  # its listener thread then stops within 0.1 s
    return net.connect()


@pytest.fixture
def network(bus_hub: CanBus) -> Iterator[canopen.Network]:
    """python-canopen on an empty bus."""
    net = connect(bus_hub.address)
    yield net
    net.disconnect()


@pytest.fixture(scope="module")
def shared() -> Iterator[canopen.Network]:
    """python-canopen and one drive (node 1) on a bus of their own, for the
    tests of objects: each touches objects of its own only."""
    bus = CanBus()
    net = connect(bus.address)
    try:
        bus.add_drive(NODE)
        yield net
    finally:
        net.disconnect()
        bus.stop()


class Watched:
    """A remote node of python-canopen and the NMT states its heartbeat consumer saw (0 for boot-up)."""

    def __init__(self, network: canopen.Network, node: int, od: Optional[canopen.ObjectDictionary] = None,
                 node_class: type = canopen.RemoteNode) -> None:
        self.node = network.add_node(node_class(node, od or canopen.ObjectDictionary()))
        self.states: List[int] = []
        self.node.nmt.add_heartbeat_callback(self.states.append)

    def wait_for_state(self, state: int, after: int = 0) -> None:
        """Until a heartbeat with `state` arrived, among those seen from index `after` on."""
        assert wait_until(lambda: state in self.states[after:], 3.0), \
            f"no heartbeat with state 0x{state:02X}, saw {[hex(s) for s in self.states]}"


def drive_objects() -> canopen.ObjectDictionary:
    """What python-canopen needs to know of the drive's objects to read and write
    them by name: the communication objects and those of its CiA 402 node."""
    od = canopen.ObjectDictionary()

    def var(name: str, index: int, sub: int, data_type: int, access: str) -> ODVariable:
        v = ODVariable(name, index, sub)
        v.data_type, v.access_type = data_type, access
        return v

    od.add_object(var("Producer heartbeat time", 0x1017, 0, datatypes.UNSIGNED16, "rw"))
    identity = ODRecord("Identity object", 0x1018)
    identity.add_member(var("Highest sub-index supported", 0x1018, 0, datatypes.UNSIGNED8, "ro"))
    for sub, name in enumerate(("Vendor-ID", "Product code", "Revision number", "Serial number"), start=1):
        identity.add_member(var(name, 0x1018, sub, datatypes.UNSIGNED32, "ro"))
    od.add_object(identity)
    for name, index, data_type, access in (("Controlword", 0x6040, datatypes.UNSIGNED16, "rw"),
                                           ("Statusword", 0x6041, datatypes.UNSIGNED16, "ro"),
                                           ("Modes of operation", 0x6060, datatypes.INTEGER8, "rw"),
                                           ("Modes of operation display", 0x6061, datatypes.INTEGER8, "ro"),
                                           ("Supported drive modes", 0x6502, datatypes.UNSIGNED32, "ro")):
        od.add_object(var(name, index, 0, data_type, access))
    return od


def test_boot_up_at_start_and_after_each_reset(network: canopen.Network, bus_hub: CanBus):
    watched = Watched(network, NODE)
    sdo = watched.node.sdo
    bus_hub.add_drive(NODE, "--heartbeat-ms", "20")
    watched.wait_for_state(PRE_OPERATIONAL)
    assert watched.states[0] == BOOT_UP, "the boot-up comes first"
    assert watched.node.nmt.state == "PRE-OPERATIONAL"

    sdo.download(0x1017, 0, struct.pack("<H", 30))
    sdo.download(0x1008, 0, b"renamed drive")
    sdo.download(0x2100, 0, b"an application value")
    watched.node.nmt.state = "OPERATIONAL"
    watched.wait_for_state(OPERATIONAL)

    seen = len(watched.states)
    watched.node.nmt.state = "RESET COMMUNICATION"
    watched.wait_for_state(BOOT_UP, seen)
    watched.wait_for_state(PRE_OPERATIONAL, seen)
    assert sdo.upload(0x1017, 0) == struct.pack("<H", 20), "heartbeat time back at its power-on value"
    assert sdo.upload(0x1008, 0) == b"Tarvel simulated servo drive"
    assert sdo.upload(0x2100, 0) == b"an application value", "the application's objects stay"

    seen = len(watched.states)
    watched.node.nmt.state = "RESET"
    watched.wait_for_state(BOOT_UP, seen)
    watched.wait_for_state(PRE_OPERATIONAL, seen)
    assert sdo.upload(0x2100, 0) == b"", "reset node restores every object"


def test_heartbeat_carries_the_states_the_nmt_master_commands(network: canopen.Network, bus_hub: CanBus):
    one, two = Watched(network, 1), Watched(network, 2)
    for node in (1, 2):
        bus_hub.add_drive(node, "--heartbeat-ms", "20")
    for w in (one, two):
        w.wait_for_state(PRE_OPERATIONAL)

    for command, state in (("OPERATIONAL", OPERATIONAL), ("STOPPED", STOPPED), ("PRE-OPERATIONAL", PRE_OPERATIONAL),
                           ("STOPPED", STOPPED), ("OPERATIONAL", OPERATIONAL)):
        seen = len(one.states)
        one.node.nmt.state = command
        one.wait_for_state(state, seen)
        assert one.node.nmt.state == command
        if state == STOPPED:
            with pytest.raises(SdoCommunicationError, match="No SDO response"):
                one.node.sdo.upload(0x1000, 0)
        else:
            assert one.node.sdo.upload(0x1000, 0) == struct.pack("<I", 0x00020192)
    assert STOPPED not in two.states and OPERATIONAL not in two.states, "node 2 heard no command of its own"

    # Node 0: every node.
    seen = [len(one.states), len(two.states)]
    network.nmt.state = "STOPPED"
    one.wait_for_state(STOPPED, seen[0])
    two.wait_for_state(STOPPED, seen[1])
    with pytest.raises(SdoCommunicationError):
        two.node.sdo.upload(0x1000, 0)


def test_heartbeat_follows_the_producer_heartbeat_time(network: canopen.Network, bus_hub: CanBus):
    watched = Watched(network, NODE)
    bus_hub.add_drive(NODE)
    assert wait_until(lambda: watched.states == [BOOT_UP], 3.0)
    assert watched.node.sdo.upload(0x1017, 0) == b"\0\0", "no heartbeat by default"
    time.sleep(0.2)
    assert watched.states == [BOOT_UP], "nothing but the boot-up while 0x1017 is 0"

    watched.node.sdo.download(0x1017, 0, struct.pack("<H", 20))
    time.sleep(0.3)
    beats = len(watched.states) - 1
    # About 15 in 0.3 s at 20 ms: the order of magnitude only.
    assert 3 <= beats <= 100, beats

    watched.node.sdo.download(0x1017, 0, struct.pack("<H", 0))
    time.sleep(0.05)  # one that was on its way
    after_stop = len(watched.states)
    time.sleep(0.2)
    assert len(watched.states) == after_stop, "no heartbeat once 0x1017 is 0 again"


def test_emcy_on_a_fault_and_the_no_error_emcy_on_its_reset(network: canopen.Network, bus_hub: CanBus):
    watched = Watched(network, NODE)
    drive = bus_hub.add_drive(NODE, commands=True)
    assert wait_until(lambda: BOOT_UP in watched.states, 3.0)
    emcy, sdo = watched.node.emcy, watched.node.sdo

    drive.command("fault 0x2310")  # continuous over-current
    assert wait_until(lambda: len(emcy.log) == 1, 3.0), "no EMCY"
    fault = emcy.log[0]
    assert (fault.code, fault.register, fault.data) == (0x2310, 0x03, bytes(5)), fault
    assert emcy.active == [fault]
    assert sdo.upload(0x1001, 0) == b"\x03", "the EMCY's error register is 0x1001"
    assert wait_until(lambda: struct.unpack("<H", sdo.upload(0x6041, 0))[0] & 0x4F == 0x08, 3.0), "not in Fault"

    sdo.download(0x6040, 0, struct.pack("<H", 0x80))  # fault reset
    assert wait_until(lambda: len(emcy.log) == 2, 3.0), "no EMCY for the reset"
    reset = emcy.log[1]
    assert (reset.code, reset.register) == (0x0000, 0x00), reset
    assert emcy.active == [], "python-canopen takes code 0 as error reset"


# Every text object of the simulated drive, with its access and power-on value.
TEXTS = [
    (0x1008, "rw", b"Tarvel simulated servo drive"),
    (0x1009, "ro", b"SIM-HW 1.0"),
    (0x100A, "ro", b"SIM-FW 0.1.0"),
    (0x2100, "rw", b""),
    (0x2101, "ro", b"read-only text"),
    (0x2122, "wo", None),
]
# Expedited (up to 4 bytes, python-canopen's choice) and segmented, zero and non-ASCII bytes included.
WRITTEN = [b"a", b"abcd", b"abcde", bytes(range(256)) + b"\0tail"]


@pytest.mark.parametrize("index, access, value", TEXTS, ids=[f"0x{t[0]:04X}-{t[1]}" for t in TEXTS])
def test_sdo_client_reads_and_writes_every_text(shared: canopen.Network, index: int, access: str,
                                                value: Optional[bytes]):
    sdo = shared.add_node(NODE, canopen.ObjectDictionary()).sdo
    if access == "wo":
        with pytest.raises(SdoAbortedError) as read:
            sdo.upload(index, 0)
        assert read.value.code == 0x06010001
    else:
        assert sdo.upload(index, 0) == value
    for text in WRITTEN:
        if access == "ro":
            with pytest.raises(SdoAbortedError) as written:
                sdo.download(index, 0, text)
            assert written.value.code == 0x06010002, f"{len(text)} bytes"
            assert sdo.upload(index, 0) == value, "unchanged"
        else:
            sdo.download(index, 0, text)
            if access == "rw":
                assert sdo.upload(index, 0) == text, f"{len(text)} bytes"


@pytest.mark.parametrize("index, sub, code", [
    (0x5FFF, 0, 0x06020000),  # no such object
    (0x2110, 7, 0x06090011),  # no such sub-index
    (0x1018, 5, 0x06090011),
], ids=["object", "sub-index", "identity-sub-index"])
def test_sdo_client_gets_the_abort_for_what_is_missing(shared: canopen.Network, index: int, sub: int, code: int):
    sdo = shared.add_node(NODE, canopen.ObjectDictionary()).sdo
    for transfer in (lambda: sdo.upload(index, sub), lambda: sdo.download(index, sub, b"abcdefgh"),
                     lambda: sdo.download(index, sub, b"\x01\x00")):
        with pytest.raises(SdoAbortedError) as aborted:
            transfer()
        assert aborted.value.code == code


def test_identity_heartbeat_time_and_drive_modes_by_name(shared: canopen.Network):
    node = shared.add_node(NODE, drive_objects())
    identity = node.sdo["Identity object"]
    assert identity["Highest sub-index supported"].raw == 4
    assert [identity[sub].raw for sub in (1, 2, 3)] == [0, 1, 0x00010000]
    assert identity["Serial number"].raw == NODE, "the node number"
    with pytest.raises(SdoAbortedError) as written:
        identity["Vendor-ID"].raw = 7
    assert written.value.code == 0x06010002
    node.sdo["Producer heartbeat time"].raw = 1000
    assert node.sdo["Producer heartbeat time"].raw == 1000
    node.sdo["Producer heartbeat time"].raw = 0
    assert node.sdo["Supported drive modes"].raw == 0x00000001, "profile position"


def test_cia402_node_sets_the_mode_of_operation_and_the_state(shared: canopen.Network):
    node = shared.add_node(BaseNode402(NODE, drive_objects()))
    for mode in ("NO MODE", "PROFILED POSITION"):
        node.op_mode = mode
        assert node.op_mode == mode
        assert node.sdo["Modes of operation display"].raw == (0 if mode == "NO MODE" else 1)
    with pytest.raises(TypeError, match="not suppported"):  # python-canopen's spelling
        node.op_mode = "PROFILED VELOCITY"  # 0x6502 says the drive does not run it
    assert node.op_mode == "PROFILED POSITION"

    for state in ("OPERATION ENABLED", "SWITCH ON DISABLED"):
        node.state = state
        assert node.state == state
