"""The python-can interface of the virtual CAN bus: the datagram codec, and
raw SDO frames to the simulated drive and back through it."""
from __future__ import annotations

import struct
import time
from typing import Iterator, Optional

import can
import pytest

from conftest import CanBus
from tarvel import canbus
from tarvel.canbus import TarvelBus

NODE = 1
REQUEST, ANSWER = 0x600 + NODE, 0x580 + NODE


def datagram(identifier: int, length: int, flags: int = 0, data: bytes = b"", zero: int = 0) -> bytes:
    return struct.pack("<IBBH", identifier, length, flags, zero) + data.ljust(8, b"\0")


CODEC = [
    ("standard", can.Message(arbitration_id=0x601, is_extended_id=False, data=bytes([0x40, 0x41, 0x60, 0, 0, 0, 0, 0])),
     bytes.fromhex("01060000 08000000 4041600000000000")),
    ("extended", can.Message(arbitration_id=0x1ABCDEF0, is_extended_id=True, data=b"\x01\x02"),
     datagram(0x9ABCDEF0, 2, data=b"\x01\x02")),
    ("empty", can.Message(arbitration_id=0x7FF, is_extended_id=False, data=b""), datagram(0x7FF, 0)),
    ("remote", can.Message(arbitration_id=0x701, is_extended_id=False, is_remote_frame=True, dlc=1),
     datagram(0x701, 1, flags=1)),
]


@pytest.mark.parametrize("msg, wire", [c[1:] for c in CODEC], ids=[c[0] for c in CODEC])
def test_codec(msg: can.Message, wire: bytes):
    assert canbus.encode(msg) == wire
    back = canbus.decode(wire, 1.0, "127.0.0.1:1")
    assert back is not None
    fields = ("arbitration_id", "is_extended_id", "is_remote_frame", "dlc")
    assert [getattr(back, f) for f in fields] == [getattr(msg, f) for f in fields]
    assert bytes(back.data) == bytes(msg.data) and back.is_rx and back.timestamp == 1.0


@pytest.mark.parametrize("wire", [
    datagram(0x601, 9), datagram(0x601, 8, flags=2), datagram(0x601, 2, data=b"\x01\x02\x03"),
    datagram(0x800, 0), datagram(0xA0000000, 0), datagram(0x601, 0, zero=1),
    datagram(0x701, 1, flags=1, data=b"\x01"), datagram(0x601, 8)[:15], datagram(0x601, 8) + b"\0",
], ids=["length-9", "unknown-flag", "data-beyond-length", "11-bit-overflow", "29-bit-overflow", "reserved",
        "remote-with-data", "short", "long"])
def test_malformed_datagrams_are_passed_over(wire: bytes):
    assert canbus.decode(wire, 0.0, None) is None


@pytest.mark.parametrize("msg", [
    can.Message(arbitration_id=0x800, is_extended_id=False),
    can.Message(arbitration_id=0x20000000, is_extended_id=True),
    can.Message(arbitration_id=0x601, is_extended_id=False, is_fd=True, data=bytes(12)),
    can.Message(arbitration_id=0x601, is_extended_id=False, is_error_frame=True),
], ids=["11-bit", "29-bit", "fd", "error-frame"])
def test_what_the_bus_cannot_carry_is_refused(msg: can.Message):
    with pytest.raises(ValueError):
        canbus.encode(msg)


@pytest.mark.parametrize("channel, ok", [
    ("127.0.0.1:4000", True), ("127.1.2.3:1", True), (" 127.0.0.1:65535 ", True),
    ("192.168.1.2:4000", False), ("localhost:4000", False), ("127.0.0.1", False), ("127.0.0.1:0", False),
    ("127.0.0.1:65536", False), ("127.0.0.1:x", False), (4000, False),
])
def test_channel(channel: object, ok: bool):
    if ok:
        assert canbus.parse_channel(channel)[0].startswith("127.")
    else:
        with pytest.raises(ValueError):
            canbus.parse_channel(channel)


@pytest.fixture
def bus(bus_hub: CanBus) -> Iterator[TarvelBus]:
    bus_hub.add_drive(NODE)
    b = TarvelBus(channel=bus_hub.address)
    yield b
    b.shutdown()


def exchange(bus: TarvelBus, data: bytes) -> bytes:
    """One SDO request to NODE and its answer."""
    bus.send(can.Message(arbitration_id=REQUEST, is_extended_id=False, data=data))
    deadline = time.monotonic() + 2.0
    while time.monotonic() < deadline:
        msg = bus.recv(0.5)
        if msg is not None and msg.arbitration_id == ANSWER:
            assert msg.dlc == 8 and not msg.is_extended_id and not msg.is_remote_frame
            return bytes(msg.data)
    raise AssertionError(f"no answer to {data.hex()}")


def upload_request(index: int, sub: int) -> bytes:
    return struct.pack("<BHB4x", 0x40, index, sub)


def test_expedited_upload_and_download(bus: TarvelBus):
    # Modes of operation, 0x6060:00, one byte: written with command 0x2F, read back as 0x4F.
    assert exchange(bus, struct.pack("<BHBb3x", 0x2F, 0x6060, 0, -3)) == struct.pack("<BHB4x", 0x60, 0x6060, 0)
    assert exchange(bus, upload_request(0x6060, 0)) == struct.pack("<BHBb3x", 0x4F, 0x6060, 0, -3)
    # A 32-bit object.
    assert exchange(bus, struct.pack("<BHBI", 0x23, 0x6081, 0, 0xDEADBEEF)) == struct.pack("<BHB4x", 0x60, 0x6081, 0)
    assert exchange(bus, upload_request(0x6081, 0)) == struct.pack("<BHBI", 0x43, 0x6081, 0, 0xDEADBEEF)
    # An object that does not exist: an abort frame with its code.
    assert exchange(bus, upload_request(0x5FFF, 0)) == struct.pack("<BHBI", 0x80, 0x5FFF, 0, 0x06020000)


def upload_text(bus: TarvelBus, index: int, sub: int) -> str:
    first = exchange(bus, upload_request(index, sub))
    assert first[0] & 0xF1 == 0x41, f"no segmented upload: {first.hex()}"
    size = struct.unpack_from("<I", first, 4)[0]
    text, toggle = b"", 0
    while True:
        segment = exchange(bus, bytes([0x60 | toggle << 4]) + bytes(7))
        assert segment[0] & 0x10 == toggle << 4, "toggle bit"
        unused = segment[0] >> 1 & 0x07
        text += segment[1:8 - unused]
        if segment[0] & 0x01:
            break
        toggle ^= 1
    assert len(text) == size
    return text.decode()


def test_segmented_text_upload(bus: TarvelBus):
    assert upload_text(bus, 0x1008, 0) == "Tarvel simulated servo drive"


def test_own_messages_and_shutdown(bus_hub: CanBus):
    b = TarvelBus(channel=bus_hub.address, receive_own_messages=True)
    msg = can.Message(arbitration_id=0x123, is_extended_id=False, data=b"\x01")
    b.send(msg)
    own: Optional[can.Message] = b.recv(1.0)
    assert own is not None and own.arbitration_id == 0x123 and not own.is_rx
    b.shutdown()
    b.shutdown()
    with pytest.raises(can.CanOperationError):
        b.send(msg)


def test_two_participants_hear_each_other_and_not_themselves(bus_hub: CanBus):
    with TarvelBus(channel=bus_hub.address) as a, TarvelBus(channel=bus_hub.address) as b:
        a.send(can.Message(arbitration_id=0x1ABCDEF0, is_extended_id=True, data=b"hi"))
        got = b.recv(2.0)
        assert got is not None and (got.arbitration_id, bytes(got.data), got.is_extended_id) == (0x1ABCDEF0, b"hi", True)
        assert a.recv(0.2) is None


def test_filters_apply(bus: TarvelBus):
    bus.set_filters([{"can_id": 0x700, "can_mask": 0x7FF}])
    bus.send(can.Message(arbitration_id=REQUEST, is_extended_id=False, data=upload_request(0x6041, 0)))
    assert bus.recv(0.5) is None  # the answer 0x581 is filtered out


def test_detect_available_configs(monkeypatch: pytest.MonkeyPatch):
    monkeypatch.setenv("TARVEL_SIM_CAN_HUB", "127.0.0.1:4567")
    assert TarvelBus._detect_available_configs() == [{"interface": "tarvel", "channel": "127.0.0.1:4567"}]
    monkeypatch.setenv("TARVEL_SIM_CAN_HUB", "10.0.0.1:4567")
    assert TarvelBus._detect_available_configs() == []
    monkeypatch.delenv("TARVEL_SIM_CAN_HUB")
    assert TarvelBus._detect_available_configs() == []
    with pytest.raises(can.CanInitializationError, match="TARVEL_SIM_CAN_HUB"):
        TarvelBus()
