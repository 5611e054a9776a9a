"""Arguments are checked before any call: a refused one sends nothing."""
from __future__ import annotations

import math
import os
import re
from fractions import Fraction
from typing import Any, Callable

import pytest

import tarvel

Call = Callable[[tarvel.Drive], Any]

REFUSED: list[tuple[str, Call, type, str]] = [
    ("fractional-degrees", lambda d: d.move_to(90.7, wait=False), tarvel.ArgumentError, "takes whole degrees, got 90.7"),
    ("text-degrees", lambda d: d.move_to("90", wait=False), tarvel.ArgumentTypeError, "must be a number of degrees"),
    ("bool-degrees", lambda d: d.move_to(True, wait=False), tarvel.ArgumentTypeError, "must be a number of degrees"),
    ("nan-degrees", lambda d: d.move_to(math.nan, wait=False), tarvel.ArgumentError, "takes whole degrees"),
    ("int32-degrees", lambda d: d.move_to(2**31, wait=False), tarvel.ArgumentError, "within -2147483648 .. 2147483647"),
    ("negative-speed", lambda d: d.set_profile_speed(-1), tarvel.ArgumentError, "within 0 .. 2147483647"),
    ("fractional-acc", lambda d: d.set_profile_acc(0.5), tarvel.ArgumentError, "takes whole deg/s"),
    ("stiffness-beyond-32-bits", lambda d: d.set_stiffness(2147484), tarvel.ArgumentError, "within"),
    ("damping-beyond-32-bits", lambda d: d.set_damping(-214749), tarvel.ArgumentError, "within"),
    ("controlword-16-bits", lambda d: d.set_controlword(0x10000), tarvel.ArgumentError, "0 .. 65535"),
    ("float-controlword", lambda d: d.set_controlword(6.0), tarvel.ArgumentTypeError, "must be an integer"),
    ("mode-8-bits", lambda d: d.set_operation_mode(128), tarvel.ArgumentError, "-128 .. 127"),
    ("position-gain-16-bits", lambda d: d.set_position_p(-32769), tarvel.ArgumentError, "-32768 .. 32767"),
    ("u8-value", lambda d: d.write(0x606000, "U8", 256), tarvel.ArgumentError, "value for U8 must be within 0 .. 255"),
    ("i8-value", lambda d: d.write(0x606000, "Int8", -129), tarvel.ArgumentError, "within -128 .. 127"),
    ("u32-negative", lambda d: d.write(0x608100, "U32", -1), tarvel.ArgumentError, "within 0 .. 4294967295"),
    ("i32-value", lambda d: d.write(0x607A00, "I32", 2**31), tarvel.ArgumentError, "within -2147483648"),
    ("bool-value", lambda d: d.write("controlword", True), tarvel.ArgumentTypeError, "must be an integer"),
    ("text-value", lambda d: d.write("controlword", "6"), tarvel.ArgumentTypeError, "must be an integer"),
    ("named-u16", lambda d: d.write("controlword", 70000), tarvel.ArgumentError, "within 0 .. 65535"),
    ("index-beyond-24-bits", lambda d: d.read(0x1000000, "U8"), tarvel.ArgumentError, "object address"),
    ("index-text", lambda d: d.read("statusward", "U16"), tarvel.ArgumentError, "known object name: 'statusward'"),
    # An address outside the drive's description needs its type named; one inside takes the file's.
    ("name-without-type", lambda d: d.read("0x5FFF:00"), tarvel.ArgumentError,
     "give the data type of '0x5FFF:00': read(index, 'U16'); it is not in "),
    ("described-text-as-integer", lambda d: d.read("Manufacturer device name"), tarvel.ArgumentError,
     "0x1008:00 Manufacturer device name is VISIBLE_STRING, not an integer: use read_text/write_text"),
    ("described-integer-as-text", lambda d: d.read_text("Modes of operation"), tarvel.ArgumentError,
     "0x6060:00 Modes of operation is INTEGER8, not a VISIBLE_STRING: use read/write"),
    ("shared-name", lambda d: d.read("Highest sub-index supported"), tarvel.ArgumentError, "names 8 objects"),
    ("text-object-as-integer", lambda d: d.read("device_name"), tarvel.ArgumentError, "is a text object"),
    ("integer-object-as-text", lambda d: d.read_text("statusword"), tarvel.ArgumentError, "is an integer object"),
    ("nul-in-text", lambda d: d.write_text(0x210000, "a\0b"), tarvel.ArgumentError, "NUL"),
    ("bytes-text", lambda d: d.write_text(0x210000, b"ab"), tarvel.ArgumentTypeError, "must be a str"),
    ("state-name", lambda d: d.set_state("ENABLED"), tarvel.ArgumentError, "no state a program can ask for"),
    ("state-fault", lambda d: d.set_state("FAULT"), tarvel.ArgumentError, "no state a program can ask for"),
    ("negative-timeout", lambda d: d.move_to(0, timeout=-1), tarvel.ArgumentError, "seconds"),
    # A name os.fsdecode made of bytes that are not UTF-8 holds lone surrogates.
    ("fsdecoded-port", lambda d: tarvel.Link.serial(os.fsdecode(b"/dev/ttyUSB\xff"), library=d.link.library),
     tarvel.ArgumentError, "port must be text UTF-8 can carry; '/dev/ttyUSB\\udcff' holds the lone surrogate U+DCFF"),
    ("fsdecoded-drive-port", lambda d: tarvel.Drive.serial(os.fsdecode(b"/dev/\x80"), library=d.link.library),
     tarvel.ArgumentError, "lone surrogate U+DC80"),
    ("surrogate-bus", lambda d: tarvel.Link.pcan("USB\udc80", "500K", library=d.link.library), tarvel.ArgumentError,
     "bus must be text UTF-8 can carry"),
    ("surrogate-plain-port", lambda d: d.link.library.create_serial_port("/dev/\udcff"), tarvel.ArgumentError,
     "port must be text UTF-8 can carry"),
    ("surrogate-text", lambda d: d.write_text(0x210000, "a\udcffb"), tarvel.ArgumentError,
     "text must be text UTF-8 can carry"),
    ("surrogate-data-type", lambda d: d.read(0x604100, "U1\udcff"), tarvel.ArgumentError,
     "data type must be text UTF-8 can carry"),
]


@pytest.mark.parametrize("call, cls, message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused_before_any_call(drive: tarvel.Drive, lib: tarvel.Library, call: Call, cls: type, message: str):
    before = lib.results_received
    with pytest.raises(cls, match=re.escape(message)):
        call(drive)
    assert lib.results_received == before, "a refused argument reached the library"


def test_whole_numbers_of_any_kind_are_taken(drive: tarvel.Drive):
    r = drive.encoder_ppr
    for degrees in (90.0, Fraction(180, 2), 90):
        drive.write(0x607A00, "I32", 0)
        drive.move_to(degrees, wait=False)
        assert drive.read("target_position") == round(90 / 360 * r)


@pytest.mark.parametrize("data_type, value, back", [
    ("U32", 0xFFFFFFFF, 0xFFFFFFFF), ("U32", 0x80000000, 0x80000000), ("I32", -(2**31), -(2**31)),
    ("U16", 65535, 65535), ("I16", -32768, -32768),
])
def test_values_at_the_edges_of_their_type(drive: tarvel.Drive, data_type: str, value: int, back: int):
    obj = {"U32": 0x608100, "I32": 0x607A00, "U16": 0x60F901, "I16": 0x60FB01}[data_type]
    drive.write(obj, data_type, value)
    assert drive.read(obj, data_type) == back


def test_objects_by_name(drive: tarvel.Drive):
    assert drive.read("statusword") == drive.statusword == drive.read("0x6041:00", "U16")
    drive.write("modes_of_operation", 3)
    assert drive.operation_mode == 3
    drive.write("speed_p_gain", 77)
    assert drive.read(0x60F901, "U16") == 77
    assert drive.read_text("device_name") == drive.name
    assert drive.read("encoder_resolution") == drive.encoder_ppr
    assert tarvel.OBJECTS["statusword"].address == "0x6041:00"


# Increments that do not fit the drive's 32-bit target object 0x607A:00:
# refused after the read of the encoder resolution (10000 here), with
# nothing written. 77309411 deg is 2147483639 increments, 77309412 deg
# 2147483667.
TARGETS: list[tuple[str, Call, str]] = [
    ("move_to", lambda d: d.move_to(2147483647, wait=False),
     "target position out of range: 2147483647 deg is 59652323528 increments at 10000 increments per turn; "
     "the target object 0x607A:00 holds -2147483648 .. 2147483647"),
    ("move_to-waiting", lambda d: d.move_to(77309412), "target position out of range: 77309412 deg is 2147483667"),
    ("set_target_position", lambda d: d.set_target_position(-77309412),
     "target position out of range: -77309412 deg is -2147483667"),
    ("library-call", lambda d: d.link.library.set("set_target_position", d.node, 77309412),
     "target position out of range"),
]


@pytest.mark.parametrize("call, message", [r[1:] for r in TARGETS], ids=[r[0] for r in TARGETS])
def test_targets_beyond_32_bits_write_nothing(drive: tarvel.Drive, call: Call, message: str):
    drive.operation_mode = 1
    drive.enable()
    drive.halt()
    before = drive.read("target_position"), drive.read("controlword")
    with pytest.raises(tarvel.ArgumentError) as refused:
        call(drive)
    assert str(refused.value).startswith(message)
    assert (drive.read("target_position"), drive.read("controlword")) == before, "something was written"


@pytest.mark.parametrize("degrees, increments", [(77309411, 2147483639), (-77309411, -2147483639)])
def test_targets_at_the_edge_of_32_bits(drive: tarvel.Drive, degrees: int, increments: int):
    drive.move_to(degrees, wait=False)
    assert drive.read("target_position") == increments
    drive.link.library.set("set_target_position", drive.node, 0)
    drive.link.library.set("set_target_position", drive.node, degrees)
    assert drive.read("target_position") == increments
