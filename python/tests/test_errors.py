"""Errors a program can branch on: the class follows the library's text,
the text stays exactly the library's, and an abort carries its code and
meaning."""
from __future__ import annotations

from typing import Iterator

import pytest

import tarvel
from conftest import Sim
from tarvel.errors import error_for

E = tarvel


@pytest.mark.parametrize("text, cls", [
    ("0x06020000", E.SdoAbortError),
    ("0x0000000A", E.SdoAbortError),
    ("0x0602000", E.TarvelError),           # not 8 digits: no abort
    ("0x06020000 ", E.TarvelError),
    ("0x0602000a", E.TarvelError),          # the library writes upper-case digits
    ("no acknowledge from device", E.TarvelTimeoutError),
    ("operation timeout", E.TarvelTimeoutError),
    ("NG_CTX_DONE", E.TarvelTimeoutError),
    ("no session, create port first", E.LinkClosedError),
    ("invalid data type: Integer16", E.ArgumentError),
    ("invalid USB bus: usb0", E.ArgumentError),
    ("invalid rate: 1M", E.ArgumentError),
    ("invalid type: RS232", E.ArgumentError),
    ("q_max out of range, min 0, max 2048", E.ArgumentError),
    ("torque must not be negative", E.ArgumentError),
    ("target position out of range", E.ArgumentError),
    ("dataType pointer is null", E.ArgumentError),
    ("invalid can port", E.ArgumentError),
    ("encoder resolution is 0", E.TarvelError),
    ("invalid checksum", E.TarvelError),
    ("Serial port not found", E.TarvelError),
])
def test_class_by_text(text: str, cls: type):
    error = error_for(text)
    assert type(error) is cls
    assert str(error) == text and error.message == text


def test_abort_code_and_meaning():
    known = error_for("0x06090011")
    assert isinstance(known, E.SdoAbortError)
    assert known.code == 0x06090011 and known.meaning == "sub-index does not exist"
    unknown = error_for("0x12345678")
    assert isinstance(unknown, E.SdoAbortError)
    assert unknown.code == 0x12345678 and unknown.meaning is None


def test_builtin_classes_catch_them_too():
    assert isinstance(error_for("no acknowledge from device"), TimeoutError)
    assert isinstance(error_for("invalid rate: 1M"), ValueError)
    assert isinstance(E.ArgumentTypeError("x"), TypeError)
    assert all(issubclass(c, E.TarvelError) for c in (E.SdoAbortError, E.TarvelTimeoutError, E.LinkClosedError,
                                                      E.ArgumentError, E.ArgumentTypeError, E.DriveFaultError))


@pytest.fixture
def aborting_sim() -> Iterator[Sim]:
    s = Sim(args=["--serial", "--node", "1", "--abort", "0x6041:00=0x06010001"])
    yield s
    s.stop()


def test_from_the_drive(lib: tarvel.Library, aborting_sim: Sim):
    with tarvel.Link.serial(aborting_sim.port, library=lib) as link:
        drive = link.drive(1)
        with pytest.raises(tarvel.SdoAbortError) as abort:
            _ = drive.statusword
        assert (str(abort.value), abort.value.code) == ("0x06010001", 0x06010001)
        assert abort.value.meaning == "attempt to read a write only object"
        assert lib.last_error() == "0x06010001"
        with pytest.raises(tarvel.SdoAbortError) as missing:
            drive.read(0x5FFF00, "U16")
        assert missing.value.meaning == "object does not exist in the object dictionary"
        with pytest.raises(tarvel.TarvelTimeoutError, match="^no acknowledge from device$"):
            link.drive(9).read("statusword")
        with pytest.raises(tarvel.ArgumentError, match="^invalid data type: u16$"):
            drive.read(0x606000, "u16")
        assert drive.name == "Tarvel simulated servo drive"
