"""Object addresses, data types and the drive objects known by name."""
from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Optional, Union

from . import checks
from .errors import ArgumentError

#: An object address: index * 256 + sub-index (0x604100), or a text
#: "0x604100" / "0x6041:00", or the name of a known object ("statusword").
Index = Union[int, str]

#: The data type names the library takes, with the range of each.
DATA_TYPES: dict[str, tuple[int, int]] = {
    **dict.fromkeys(("I8", "Int8"), (-(1 << 7), (1 << 7) - 1)),
    **dict.fromkeys(("I16", "Int16"), (-(1 << 15), (1 << 15) - 1)),
    **dict.fromkeys(("I32", "Int32"), (-(1 << 31), (1 << 31) - 1)),
    **dict.fromkeys(("U8", "Uint8"), (0, (1 << 8) - 1)),
    **dict.fromkeys(("U16", "Uint16"), (0, (1 << 16) - 1)),
    **dict.fromkeys(("U32", "Uint32"), (0, (1 << 32) - 1)),
}

#: The data type of a text object in :data:`OBJECTS`.
TEXT = "text"


@dataclass(frozen=True)
class DriveObject:
    """An object of the drive that the library's calls use."""

    name: str
    index: int         # index * 256 + sub-index
    data_type: str     # a key of DATA_TYPES, or TEXT
    description: str

    @property
    def address(self) -> str:
        """"0x6041:00"."""
        return f"0x{self.index >> 8:04X}:{self.index & 0xFF:02X}"


_OBJECT_LIST = (
    DriveObject("device_name", 0x100800, TEXT, "the manufacturer's device name"),
    DriveObject("controlword", 0x604000, "U16", "controlword"),
    DriveObject("statusword", 0x604100, "U16", "statusword"),
    DriveObject("error_code", 0x603F00, "U16", "error code of the last fault"),
    DriveObject("modes_of_operation", 0x606000, "I8", "mode of operation"),
    DriveObject("position_actual_value", 0x606300, "I32", "actual position, encoder increments"),
    DriveObject("velocity_actual_value", 0x606C00, "I32", "actual velocity, internal unit"),
    DriveObject("current_limit", 0x607300, "U16", "current limit q_max, 0 .. 2048"),
    DriveObject("target_position", 0x607A00, "I32", "target position, encoder increments"),
    DriveObject("damping", 0x607D01, "I32", "damping, 1/10000 kg*m^2/deg/s"),
    DriveObject("profile_velocity", 0x608100, "U32", "profile velocity, internal unit"),
    DriveObject("profile_acceleration", 0x608300, "U32", "profile acceleration, internal unit"),
    DriveObject("profile_deceleration", 0x608400, "U32", "profile deceleration, internal unit"),
    DriveObject("speed_p_gain", 0x60F901, "U16", "speed-loop proportional gain"),
    DriveObject("speed_i_gain", 0x60F902, "U16", "speed-loop integral gain"),
    DriveObject("position_p_gain", 0x60FB01, "I16", "position-loop proportional gain"),
    DriveObject("stiffness", 0x60FB13, "I32", "stiffness, 1/1000 kg*m^2/deg/s^2"),
    DriveObject("iq", 0x2FF018, "I16", "quadrature current, 0.1 A rms"),
    DriveObject("encoder_resolution", 0x641003, "U32", "encoder increments per revolution"),
    DriveObject("torque_coefficient", 0x64100F, "U16", "torque coefficient, Nm/Arms * 100"),
    DriveObject("maximum_current", 0x651003, "U16", "maximum current, 0.1 AP"),
)

#: The objects known by name.
OBJECTS: dict[str, DriveObject] = {o.name: o for o in _OBJECT_LIST}

_INDEX = re.compile(r"(?:0[xX])?([0-9a-fA-F]{1,4}):(?:0[xX])?([0-9a-fA-F]{1,2})")
_MAX_INDEX = 0xFFFFFF


def lookup(name: str) -> Optional[DriveObject]:
    """The known object of that name, or None."""
    return OBJECTS.get(name)


def parse_index(index: object) -> int:
    """0x606100, "0x606100" or "0x6061:00" -> 0x606100 (index * 256 + sub-index)."""
    if isinstance(index, str):
        text = index.strip()
        m = _INDEX.fullmatch(text)
        if m:
            return int(m.group(1), 16) * 256 + int(m.group(2), 16)
        try:
            number = int(text, 0)
        except ValueError:
            raise ArgumentError(f"not an object address or a known object name: {index!r}") from None
        return checks.integer(number, "object address", 0, _MAX_INDEX)
    return checks.integer(index, "object address", 0, _MAX_INDEX)


def resolve(obj: object) -> tuple[int, Optional[DriveObject]]:
    """The address of ``obj`` (a known name or an address) and its known object, if any."""
    if isinstance(obj, str):
        known = OBJECTS.get(obj.strip())
        if known is not None:
            return known.index, known
    return parse_index(obj), None


def check_data_type(data_type: object) -> str:
    """The data type name as given; names the library does not take are left
    for the library to refuse with its own text."""
    return checks.text(data_type, "data type")


def check_value(value: object, data_type: str, what: str = "value") -> int:
    """``value`` as the C int the library takes: within the data type's range
    (a U32 above 2^31 - 1 becomes the negative int with the same 32 bits)."""
    bounds = DATA_TYPES.get(data_type)
    if bounds is None:
        return checks.integer(value, what, checks.INT32_MIN, checks.INT32_MAX)
    number = checks.integer(value, f"{what} for {data_type}", *bounds)
    return number - (1 << 32) if number > checks.INT32_MAX else number
