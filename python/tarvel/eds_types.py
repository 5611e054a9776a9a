"""The data types of CiA 301 as EDS and DCF files name them, and the values
such files give (DefaultValue, ParameterValue, LowLimit, HighLimit).

Numbers are decimal ("42", "-5"), hexadecimal ("0x2A") or octal with a
leading zero ("052"); a signed type also takes its bits in hexadecimal or
octal (0xFFFF is -1 for an INTEGER16). An integer may follow the node-ID:
"$NODEID+0x180", "0x180+$NODEID", "$NODEID". Strings are the file's text;
OCTET_STRING and DOMAIN values are hexadecimal bytes (a DOMAIN whose text is
not hexadecimal keeps its text only).
"""
from __future__ import annotations

import math
import re
import struct
from dataclasses import dataclass
from typing import Optional, Union

from .errors import ArgumentError

BOOLEAN, INTEGER8, INTEGER16, INTEGER32 = 0x0001, 0x0002, 0x0003, 0x0004
UNSIGNED8, UNSIGNED16, UNSIGNED32, REAL32 = 0x0005, 0x0006, 0x0007, 0x0008
VISIBLE_STRING, OCTET_STRING, UNICODE_STRING, DOMAIN = 0x0009, 0x000A, 0x000B, 0x000F

#: code: (name, kind, bits). Kinds: boolean, signed, unsigned, real, visible,
#: octets, unicode, domain, time; "opaque" for a type a file describes itself.
_STANDARD: dict[int, tuple[str, str, int]] = {
    0x0001: ("BOOLEAN", "boolean", 1), 0x0002: ("INTEGER8", "signed", 8), 0x0003: ("INTEGER16", "signed", 16),
    0x0004: ("INTEGER32", "signed", 32), 0x0005: ("UNSIGNED8", "unsigned", 8),
    0x0006: ("UNSIGNED16", "unsigned", 16), 0x0007: ("UNSIGNED32", "unsigned", 32), 0x0008: ("REAL32", "real", 32),
    0x0009: ("VISIBLE_STRING", "visible", 0), 0x000A: ("OCTET_STRING", "octets", 0),
    0x000B: ("UNICODE_STRING", "unicode", 0), 0x000C: ("TIME_OF_DAY", "time", 48),
    0x000D: ("TIME_DIFFERENCE", "time", 48), 0x000F: ("DOMAIN", "domain", 0), 0x0010: ("INTEGER24", "signed", 24),
    0x0011: ("REAL64", "real", 64), 0x0012: ("INTEGER40", "signed", 40), 0x0013: ("INTEGER48", "signed", 48),
    0x0014: ("INTEGER56", "signed", 56), 0x0015: ("INTEGER64", "signed", 64), 0x0016: ("UNSIGNED24", "unsigned", 24),
    0x0018: ("UNSIGNED40", "unsigned", 40), 0x0019: ("UNSIGNED48", "unsigned", 48),
    0x001A: ("UNSIGNED56", "unsigned", 56), 0x001B: ("UNSIGNED64", "unsigned", 64),
}

#: How the library's calls move a value: "integer" (read_int/write_int with
#: DataType.host_type), "real32" (as "U32": the bits of a single), "text"
#: (read_string/write_string), or "none" (no call of the library moves it).
Transfer = str

#: A value as the drive holds it: an int (integers, BOOLEAN, times), a float
#: (REAL32/64), a str (VISIBLE_STRING, UNICODE_STRING) or bytes (OCTET_STRING,
#: DOMAIN).
Value = Union[int, float, str, bytes]

MIN_NODE_ID, MAX_NODE_ID = 1, 127


@dataclass(frozen=True)
class DataType:
    """A data type of CiA 301: ``code`` (0x0007), ``name`` ("UNSIGNED32"),
    ``kind`` and ``bits`` (0 for strings and domains)."""

    code: int
    name: str
    kind: str
    bits: int

    @property
    def is_integer(self) -> bool:
        return self.kind in ("boolean", "signed", "unsigned", "time")

    @property
    def is_number(self) -> bool:
        return self.is_integer or self.kind == "real"

    @property
    def transfer(self) -> Transfer:
        if self.kind == "boolean" or (self.kind in ("signed", "unsigned") and self.bits in (8, 16, 32)):
            return "integer"
        if self.kind == "real" and self.bits == 32:
            return "real32"
        if self.kind in ("visible", "octets", "unicode", "domain"):
            return "text"
        return "none"

    @property
    def host_type(self) -> str:
        """"I8" .. "U32" for the types of the integer calls (BOOLEAN is "U8"); "" for any other."""
        if self.transfer != "integer":
            return ""
        return ("I" if self.kind == "signed" else "U") + str(max(self.bits, 8))

    def range(self) -> tuple[int, int]:
        """The values of an integer type."""
        if self.kind == "signed":
            return -(1 << (self.bits - 1)), (1 << (self.bits - 1)) - 1
        return 0, (1 << self.bits) - 1


def data_type(code: int) -> Optional[DataType]:
    """The standard type with this number; an opaque one for the numbers a
    file may describe itself (0x0020..0x0023, 0x0040..0x025F); None for the
    numbers CiA 301 reserves."""
    known = _STANDARD.get(code)
    if known:
        return DataType(code, *known)
    if 0x0020 <= code <= 0x0023 or 0x0040 <= code <= 0x025F:
        return DataType(code, f"0x{code:04X}", "opaque", 0)
    return None


@dataclass(frozen=True)
class FileValue:
    """A value as a file gives it: ``text`` as written; ``value`` as the
    drive holds it (None for a text the type keeps as text only); for a
    $NODEID value ``node_relative`` with ``value`` the number beside the node-ID."""

    text: str
    value: Optional[Value]
    node_relative: bool = False

    def at_node(self, node: int) -> Optional[Value]:
        """The value for the drive at ``node``."""
        if self.node_relative and isinstance(self.value, int):
            return self.value + node
        return self.value


_LITERAL = re.compile(r"([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)")
_REAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


def _literal(text: str) -> tuple[int, bool]:
    """A number as written, and whether it was decimal."""
    m = _LITERAL.fullmatch(text)
    if not m:
        octal = len(text) >= 2 and text[0] == "0" and text[1].isdigit()
        raise ArgumentError(f"{text!r} is not a number" + (" (a leading 0 makes it octal)" if octal else ""))
    sign, digits = m.groups()
    if digits[:2] in ("0x", "0X"):
        number, decimal = int(digits[2:], 16), False
    elif digits.startswith("0") and len(digits) > 1:
        number, decimal = int(digits[1:], 8), False
    else:
        number, decimal = int(digits), True
    return (-number if sign == "-" else number), decimal


def _fit(t: DataType, number: int, decimal: bool, text: str) -> int:
    low, high = t.range()
    if t.kind == "signed" and not decimal and high < number <= 2 * high + 1:
        number -= 1 << t.bits  # the bits of a negative number
    if not low <= number <= high:
        raise ArgumentError(f"{text!r} is out of range for {t.name} ({low} .. {high})")
    return number


def _node_relative(t: DataType, text: str) -> FileValue:
    if not t.is_integer:
        raise ArgumentError(f"{text!r}: $NODEID is for integer values only")
    terms = [term.strip() for term in text.split("+")]
    nodes = [term for term in terms if term.upper() == "$NODEID"]
    numbers = [term for term in terms if term.upper() != "$NODEID"]
    if len(nodes) != 1 or len(numbers) > 1 or any(not n or n[0] in "+-" for n in numbers):
        raise ArgumentError(f"{text!r} is not $NODEID plus a number")
    offset = 0
    if numbers:
        try:
            number, decimal = _literal(numbers[0])
        except ArgumentError:
            raise ArgumentError(f"{text!r} is not $NODEID plus a number") from None
        offset = _fit(t, number, decimal, text)
    low, high = t.range()
    for node in (MIN_NODE_ID, MAX_NODE_ID):
        if not low <= offset + node <= high:
            raise ArgumentError(f"{text!r} is out of range for {t.name} ({low} .. {high}) with node-ID {node}")
    return FileValue(text, offset, True)


def _hex_bytes(text: str) -> Optional[bytes]:
    digits = text.replace(" ", "").replace("\t", "")
    if len(digits) % 2 or not re.fullmatch(r"[0-9a-fA-F]*", digits):
        return None
    return bytes.fromhex(digits)


def parse_value(t: DataType, raw: str) -> FileValue:
    """``raw`` read as a value of ``t``; ArgumentError says what is wrong."""
    text = raw.strip()
    if t.is_number:
        if not text:
            raise ArgumentError("no number given")
        if "$" in text:
            return _node_relative(t, text)
        if t.kind == "real":
            if not _REAL.fullmatch(text):
                raise ArgumentError(f"{text!r} is not a number")
            number = float(text)
            if not math.isfinite(number) or (t.bits == 32 and abs(number) > 3.4028234663852886e38):
                raise ArgumentError(f"{text!r} is out of range for {t.name}")
            return FileValue(text, number)
        number, decimal = _literal(text)
        return FileValue(text, _fit(t, number, decimal, text))
    if t.kind in ("visible", "unicode"):
        return FileValue(text, text)
    if t.kind in ("octets", "domain"):
        found = _hex_bytes(text)
        if found is None and t.kind == "octets":
            raise ArgumentError(f"{text!r} is not hexadecimal bytes (two digits per byte)")
        return FileValue(text, found)
    return FileValue(text, None)


def value_text(t: DataType, value: Value) -> str:
    """The text a file gets for a value the program made: unsigned integers
    in hexadecimal with the type's width, signed ones and BOOLEAN in decimal,
    reals in the shortest form that reads back the same, strings as they
    are, bytes in hexadecimal."""
    if t.kind in ("octets", "domain"):
        assert isinstance(value, bytes)
        return value.hex().upper()
    if t.kind in ("visible", "unicode"):
        assert isinstance(value, str)
        return value
    if t.kind == "real":
        assert isinstance(value, (int, float))
        return shortest_real(float(value), t.bits)
    assert isinstance(value, int)
    if t.kind in ("signed", "boolean"):
        return str(value)
    return f"0x{value:0{(t.bits + 3) // 4}X}"


def shortest_real(number: float, bits: int) -> str:
    """The shortest decimal text that reads back as the same REAL32 or REAL64."""
    if bits == 64:
        return repr(number)
    single = struct.unpack("<f", struct.pack("<f", number))[0]
    for digits in range(1, 10):
        text = f"{single:.{digits}g}"
        if struct.pack("<f", float(text)) == struct.pack("<f", single):
            return text
    return repr(single)
